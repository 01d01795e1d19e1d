// The upgrade dialogs' modal: over every screen of the window, and a click
// on the dimmed area does nothing.
import type { ReactNode } from 'react';

export default function Modal({ testId, children }: { testId: string; children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-[950] flex items-center justify-center rounded-xl bg-black/40" data-testid={`${testId}-backdrop`}>
      <div
        role="dialog"
        aria-modal="true"
        className="flex w-[420px] max-w-[90vw] flex-col gap-4 rounded-2xl bg-white p-6 text-slate-800 shadow-2xl dark:bg-slate-800 dark:text-slate-100"
        data-testid={testId}
      >
        {children}
      </div>
    </div>
  );
}

export function ProgressBar({ percent }: { percent: number }) {
  const width = Math.max(0, Math.min(100, percent));
  return (
    <div className="h-2 overflow-hidden rounded-full bg-slate-100 dark:bg-slate-700">
      <div className="h-full rounded-full bg-sky-500 transition-[width]" style={{ width: `${width}%` }} data-testid="progress-bar" />
    </div>
  );
}

const BUTTON = 'rounded-lg px-4 py-2 text-sm disabled:opacity-60';
export const PRIMARY = `${BUTTON} bg-sky-600 text-white hover:bg-sky-700`;
export const SECONDARY = `${BUTTON} border border-slate-200 hover:bg-slate-100 dark:border-slate-600 dark:hover:bg-slate-700`;
