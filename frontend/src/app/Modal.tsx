// A dialog card over a darkened, blurred backdrop. With `onClose`, a press on
// the backdrop, the close button and Escape close it; without, only the
// dialog's own buttons lead out (the update dialogs). Presses inside the card
// stay inside: they neither close it nor reach the page below.
import { X } from 'lucide-react';
import { useEffect, type ReactNode, type SyntheticEvent } from 'react';

export default function Modal({
  open = true,
  onClose,
  width = 440,
  title,
  testId,
  children,
}: {
  open?: boolean;
  onClose?(): void;
  width?: number;
  title?: ReactNode;
  testId?: string;
  children: ReactNode;
}) {
  useEffect(() => {
    if (!open || !onClose) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  if (!open) return null;
  const stop = (e: SyntheticEvent) => e.stopPropagation();
  const closeButton = onClose && (
    <button
      type="button"
      aria-label="close-dialog"
      onClick={onClose}
      className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-700"
    >
      <X size={16} />
    </button>
  );
  return (
    <div
      className="fixed inset-0 z-[950] flex items-center justify-center rounded-xl bg-slate-900/50 backdrop-blur-sm"
      data-testid={testId ? `${testId}-backdrop` : undefined}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose?.();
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
        {title ? (
          <div className="mb-4 flex items-start justify-between gap-3">
            <h2 className="text-lg font-semibold">{title}</h2>
            {closeButton}
          </div>
        ) : (
          closeButton && <div className="absolute top-4 right-4">{closeButton}</div>
        )}
        {children}
      </div>
    </div>
  );
}
