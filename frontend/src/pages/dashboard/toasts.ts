// The dashboard's error toasts: red semi-bold text, the toaster's own
// duration unless a screen asks for another.
import { toast } from 'sonner';

export function errorToast(message: string, durationMs?: number): void {
  toast.error(message, {
    duration: durationMs,
    style: { color: '#dc2626', fontWeight: 600 },
  });
}
