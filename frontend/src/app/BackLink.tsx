// The back control at the top of a page: an arrow and its label.
import { ArrowLeft } from 'lucide-react';

export default function BackLink({ label, onClick, className = '' }: { label: string; onClick(): void; className?: string }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`flex items-center gap-1 text-sm text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100 ${className}`}
    >
      <ArrowLeft size={16} />
      {label}
    </button>
  );
}
