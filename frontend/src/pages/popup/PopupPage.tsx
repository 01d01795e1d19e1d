// The notice in the popup window: one image filling the frameless window, a
// close control with optional "leave me alone" choices. The page records
// nothing itself; it tells the main window through events, waiting for each
// to be sent, then closes its own window.
import { AnimatePresence, motion } from 'framer-motion';
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { emit } from '../../services/bridge';
import { getCurrentWindow, openExternal } from '../../services/window';
import {
  configParam,
  decodePopupConfig,
  expandUrlPlaceholders,
  isWebAddress,
  menuEntries,
  type MenuEntry,
  type PopupWindowConfig,
} from './popupPage';

// The window goes once, whatever asks for it first (a failed image, a click).
let closing: Promise<void> | null = null;

function closeWindow(): Promise<void> {
  closing ??= getCurrentWindow()
    .close()
    .catch((e) => console.error('[App] 关闭弹窗失败:', e));
  return closing;
}

async function closePopup(): Promise<void> {
  await emit('popup-closed').catch(() => {});
  await closeWindow();
}

export default function PopupPage() {
  const [config, setConfig] = useState<PopupWindowConfig | null>(null);
  const [imageLoaded, setImageLoaded] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const raw = configParam(window.location.hash);
    if (raw === null) return;
    try {
      setConfig(decodePopupConfig(raw));
    } catch (e) {
      console.error('[App] 弹窗配置无法解析:', e);
      void closeWindow();
    }
  }, []);

  useEffect(() => {
    if (!menuOpen) return;
    // The menu lies below the top strip, so a press on the menu itself
    // must not close it before its entry gets the click.
    const close = (e: MouseEvent) => {
      if (e.clientY > 32 && !menu.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    window.addEventListener('mousedown', close);
    return () => window.removeEventListener('mousedown', close);
  }, [menuOpen]);

  if (!config) return null;
  const entries = menuEntries(config.close_behavior);

  const onLoad = () => {
    setImageLoaded(true);
    void emit('popup-shown').catch(() => {});
  };

  const onClick = async () => {
    const action = config.click_action;
    const target = action?.target ?? '';
    if (action?.type === 'url') {
      const url = await expandUrlPlaceholders(target);
      await emit('popup-clicked', { action: 'url', target: url }).catch(() => {});
      if (isWebAddress(url)) await openExternal(url).catch(() => {});
    } else {
      await emit('popup-clicked', { action: 'app_route', target }).catch(() => {});
    }
    await closeWindow();
  };

  const onControl = () => {
    if (entries.length === 0) void closePopup();
    else setMenuOpen((open) => !open);
  };

  const choose = async (entry: MenuEntry) => {
    setMenuOpen(false);
    if (entry.id === 'days')
      await emit('popup-dismissed', { type: 'days', dismissDays: entry.days }).catch(() => {});
    if (entry.id === 'forever') await emit('popup-dismissed', { type: 'forever' }).catch(() => {});
    await closePopup();
  };

  return (
    <motion.div
      className="relative h-screen w-screen overflow-hidden"
      data-testid="popup-page"
      initial={{ opacity: 0, y: 20 }}
      animate={imageLoaded ? { opacity: 1, y: 0 } : { opacity: 0, y: 20 }}
      transition={{ duration: 0.3, ease: 'easeOut' }}
    >
      <img
        src={config.image_url}
        alt=""
        draggable={false}
        className="absolute inset-0 h-full w-full cursor-pointer select-none object-cover"
        onLoad={onLoad}
        onError={() => void closeWindow()}
        onClick={() => void onClick()}
        data-testid="popup-image"
      />
      <div
        className="absolute inset-x-0 top-0 h-8"
        data-testid="popup-drag"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) void getCurrentWindow().startDragging().catch(() => {});
        }}
      />
      <button
        type="button"
        aria-label="close"
        className="absolute right-1.5 top-1.5 flex h-6 w-6 items-center justify-center text-white opacity-70 drop-shadow-[0_1px_2px_rgba(0,0,0,0.8)] hover:opacity-100"
        onClick={onControl}
        data-testid="popup-close"
      >
        <X size={16} strokeWidth={2.5} />
      </button>
      <AnimatePresence>
        {menuOpen && (
          <motion.div
            ref={menu}
            role="menu"
            className="absolute right-1.5 top-8 min-w-[130px] overflow-hidden rounded-md bg-black/75 py-1 text-sm text-white shadow-lg backdrop-blur"
            initial={{ opacity: 0, scale: 0.95 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.95 }}
            transition={{ duration: 0.12 }}
            style={{ transformOrigin: 'top right' }}
          >
            {entries.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="menuitem"
                className="block w-full whitespace-nowrap px-3 py-1.5 text-left hover:bg-white/15"
                onClick={() => void choose(entry)}
              >
                {entry.text}
              </button>
            ))}
          </motion.div>
        )}
      </AnimatePresence>
    </motion.div>
  );
}
