// A dialog card over a darkened, blurred backdrop. A press on the backdrop
// closes it; presses inside the card stay inside (they neither close it nor
// reach the page below).
import { X } from 'lucide-react';

export default function Modal({
  open,
  onClose,
  width = 440,
  title,
  testId,
  children,
}: {
  open: boolean;
  onClose(): void;
  width?: number;
  title?: React.ReactNode;
  testId?: string;
  children: React.ReactNode;
}) {
  if (!open) return null;
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      className="fixed inset-0 z-[950] flex items-center justify-center rounded-xl bg-slate-900/50 backdrop-blur-sm"
      data-testid={testId ? `${testId}-backdrop` : undefined}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        data-testid={testId}
        style={{ width, maxWidth: 'calc(100vw - 32px)' }}
        className="relative max-h-[calc(100vh-64px)] overflow-auto rounded-2xl bg-white p-6 text-slate-800 shadow-2xl dark:bg-slate-800 dark:text-slate-100"
        onMouseDown={stop}
        onClick={stop}
      >
        <button
          type="button"
          aria-label="close-dialog"
          onClick={onClose}
          className="absolute top-4 right-4 flex h-7 w-7 items-center justify-center rounded-md text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-700"
        >
          <X size={16} />
        </button>
        {title && <h2 className="mb-4 pr-8 text-lg font-semibold">{title}</h2>}
        {children}
      </div>
    </div>
  );
}
