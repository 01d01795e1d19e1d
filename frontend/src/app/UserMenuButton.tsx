// The title bar's user button. The menu behind it, with its menu library, is
// a chunk of its own: fetched when the pointer or the focus first reaches the
// button, shown open by the click that asked for it.
import { CircleUserRound } from 'lucide-react';
import { lazy, Suspense, useState } from 'react';

const loadMenu = () => import('./UserMenu');
const UserMenu = lazy(loadMenu);

function prefetch() {
  loadMenu().catch((e) => console.error('[UserMenu] 加载失败:', e));
}

export default function UserMenuButton({ buttonClass }: { buttonClass: string }) {
  const [wanted, setWanted] = useState(false);
  const button = (
    <button
      className={buttonClass}
      aria-label="user-menu"
      onPointerEnter={prefetch}
      onFocus={prefetch}
      onClick={() => setWanted(true)}
    >
      <CircleUserRound size={17} />
    </button>
  );
  if (!wanted) return button;
  return (
    <Suspense fallback={button}>
      <UserMenu buttonClass={buttonClass} initiallyOpen />
    </Suspense>
  );
}
