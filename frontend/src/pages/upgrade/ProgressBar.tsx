// The update dialogs' download bar.
export default function ProgressBar({ percent }: { percent: number }) {
  const width = Math.max(0, Math.min(100, percent));
  return (
    <div className="h-2 overflow-hidden rounded-full bg-slate-100 dark:bg-slate-700">
      <div className="h-full rounded-full bg-sky-500 transition-[width]" style={{ width: `${width}%` }} data-testid="progress-bar" />
    </div>
  );
}
