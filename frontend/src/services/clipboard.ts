import { invoke } from './bridge';

// Writes a text to the clipboard through the document's copy command on an
// invisible field: this works in the web view from a click without asking
// for the asynchronous clipboard's permission.
export function copyText(text: string): boolean {
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  Object.assign(field.style, { position: 'fixed', left: '-9999px', top: '0', opacity: '0' });
  const active = document.activeElement as HTMLElement | null;
  document.body.appendChild(field);
  try {
    field.select();
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    field.remove();
    active?.focus?.();
  }
}

// For a write that may follow a long wait (the click's gesture has run out,
// and WebKitGTK then refuses the page's own clipboard): the program puts the
// text on the system clipboard; the page's own ways only when it cannot.
export async function writeClipboard(text: string): Promise<boolean> {
  try {
    await invoke('write_clipboard_text', { text });
    return true;
  } catch {
    // Fall through to the page's own clipboard.
  }
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Fall through to the copy command.
  }
  return copyText(text);
}
