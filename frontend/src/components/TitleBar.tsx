import { useEffect, useState } from 'react';
import { getCurrentWindow } from '../services/window';

// The window has no system frame: this bar is its drag region and carries
// the window buttons.
export default function TitleBar({ title }: { title: string }) {
  const win = getCurrentWindow();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    win.isMaximized().then(setMaximized, () => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onDragStart = (e: React.MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
    if (e.detail === 2) {
      win.toggleMaximize().then(() => win.isMaximized().then(setMaximized), () => {});
      return;
    }
    win.startDragging().catch(() => {});
  };

  const toggle = () =>
    win.toggleMaximize().then(() => win.isMaximized().then(setMaximized), () => {});

  return (
    <header className="titlebar" data-testid="titlebar" onMouseDown={onDragStart}>
      <span className="titlebar-title">{title}</span>
      <div className="titlebar-buttons">
        <button aria-label="minimize" onClick={() => win.minimize().catch(() => {})}>
          &#x2013;
        </button>
        <button aria-label="maximize" onClick={toggle}>
          {maximized ? '❐' : '□'}
        </button>
        <button aria-label="close" className="close" onClick={() => win.close().catch(() => {})}>
          ✕
        </button>
      </div>
    </header>
  );
}
