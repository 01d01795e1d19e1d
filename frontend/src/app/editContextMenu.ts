// The page's own context menu for text fields (cut, copy, paste, select all)
// in place of the browser's, which is suppressed everywhere.
import { readText, StorageKeys } from '../services/storage';

type Action = 'cut' | 'copy' | 'paste' | 'selectAll';

const TEXTS: Record<string, Record<Action, string>> = {
  'zh-Hans': { cut: '剪切', copy: '复制', paste: '粘贴', selectAll: '全选' },
  'zh-Hant': { cut: '剪下', copy: '複製', paste: '貼上', selectAll: '全選' },
  en: { cut: 'Cut', copy: 'Copy', paste: 'Paste', selectAll: 'Select All' },
  ja: { cut: '切り取り', copy: 'コピー', paste: '貼り付け', selectAll: 'すべて選択' },
  vi: { cut: 'Cắt', copy: 'Sao chép', paste: 'Dán', selectAll: 'Chọn tất cả' },
};

const NOT_TEXT_INPUTS = new Set([
  'button', 'submit', 'reset', 'file', 'image', 'checkbox', 'radio', 'range', 'color', 'hidden',
]);

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLElement;

export function editableTarget(target: EventTarget | null): Field | null {
  let el = target instanceof Element ? target : null;
  if (el && !(el instanceof HTMLElement)) el = el.parentElement;
  if (!(el instanceof HTMLElement)) return null;
  if (el instanceof HTMLTextAreaElement) return el;
  if (el instanceof HTMLInputElement) return NOT_TEXT_INPUTS.has(el.type) ? null : el;
  const editable = el.closest<HTMLElement>('[contenteditable]');
  return editable && editable.isContentEditable ? editable : null;
}

function isTextField(f: Field): f is HTMLInputElement | HTMLTextAreaElement {
  return f instanceof HTMLInputElement || f instanceof HTMLTextAreaElement;
}

function writable(f: Field): boolean {
  return isTextField(f) ? !f.readOnly && !f.disabled : f.isContentEditable;
}

function hasSelection(f: Field): boolean {
  if (isTextField(f)) {
    try {
      return f.selectionStart !== null && f.selectionStart !== f.selectionEnd;
    } catch {
      return false;
    }
  }
  const sel = window.getSelection();
  return !!sel && !sel.isCollapsed;
}

async function clipboardHasText(): Promise<boolean> {
  try {
    return (await navigator.clipboard.readText()).length > 0;
  } catch {
    return false;
  }
}

function texts(): Record<Action, string> {
  return TEXTS[readText(StorageKeys.language) ?? ''] ?? TEXTS['zh-Hans'];
}

const GAP = 4;

export function installEditContextMenu(): () => void {
  let menu: HTMLDivElement | null = null;
  let field: Field | null = null;
  let opening = 0;

  const hide = () => {
    opening += 1;
    if (menu) menu.style.display = 'none';
    field = null;
  };

  const perform = async (action: Action, f: Field) => {
    f.focus();
    if (action === 'cut' || action === 'copy') {
      document.execCommand(action);
    } else if (action === 'paste') {
      try {
        const text = await navigator.clipboard.readText();
        if (text) document.execCommand('insertText', false, text);
      } catch (e) {
        console.error('[editContextMenu] 剪贴板读取失败:', e);
      }
    } else if (isTextField(f)) {
      f.select();
    } else {
      document.execCommand('selectAll');
    }
  };

  const ensureMenu = (): HTMLDivElement => {
    if (menu) return menu;
    menu = document.createElement('div');
    menu.id = 'edit-context-menu';
    menu.setAttribute('role', 'menu');
    menu.style.position = 'fixed';
    menu.style.zIndex = '2147483647';
    menu.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
      const item = (e.target as HTMLElement).closest<HTMLElement>('.edit-ctx-item');
      if (!item || item.classList.contains('disabled') || !field) return;
      const f = field;
      hide();
      void perform(item.dataset.action as Action, f);
    });
    document.body.appendChild(menu);
    return menu;
  };

  // WebKitGTK lets a page read the clipboard during a mouse press but not
  // while the context-menu event is handled, so a right press on a writable
  // field starts the read and the menu that follows uses it.
  let earlyRead: { field: Field; text: Promise<boolean> } | null = null;

  const show = async (f: Field, x: number, y: number) => {
    const ticket = ++opening;
    const canWrite = writable(f);
    const selected = hasSelection(f);
    const early = earlyRead && earlyRead.field === f ? earlyRead.text : null;
    earlyRead = null;
    const pasteable = canWrite ? await (early ?? clipboardHasText()) : false;
    if (ticket !== opening) return;
    const m = ensureMenu();
    const words = texts();
    const entries: [Action, boolean][] = [
      ['cut', selected && canWrite],
      ['copy', selected],
      ['paste', pasteable],
      ['selectAll', true],
    ];
    m.replaceChildren(
      ...entries.map(([action, enabled]) => {
        const item = document.createElement('div');
        item.className = enabled ? 'edit-ctx-item' : 'edit-ctx-item disabled';
        item.dataset.action = action;
        item.setAttribute('role', 'menuitem');
        item.textContent = words[action];
        return item;
      }),
    );
    field = f;
    m.style.display = 'block';
    m.style.left = '0px';
    m.style.top = '0px';
    const { width, height } = m.getBoundingClientRect();
    const left = x + width > window.innerWidth ? window.innerWidth - width - GAP : x;
    const top = y + height > window.innerHeight ? window.innerHeight - height - GAP : y;
    m.style.left = `${Math.max(0, left)}px`;
    m.style.top = `${Math.max(0, top)}px`;
  };

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const f = editableTarget(e.target);
    if (f) void show(f, e.clientX, e.clientY);
    else hide();
  };
  const onMouseDown = (e: MouseEvent) => {
    if (menu && !menu.contains(e.target as Node)) hide();
    earlyRead = null;
    if (e.button !== 2) return;
    const f = editableTarget(e.target);
    if (f && writable(f)) earlyRead = { field: f, text: clipboardHasText() };
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') hide();
  };

  document.addEventListener('contextmenu', onContextMenu);
  document.addEventListener('mousedown', onMouseDown, true);
  document.addEventListener('keydown', onKeyDown);
  window.addEventListener('blur', hide);
  window.addEventListener('resize', hide);
  return () => {
    document.removeEventListener('contextmenu', onContextMenu);
    document.removeEventListener('mousedown', onMouseDown, true);
    document.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('blur', hide);
    window.removeEventListener('resize', hide);
    menu?.remove();
  };
}
