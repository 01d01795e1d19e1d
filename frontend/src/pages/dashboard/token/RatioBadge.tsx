// A model's price ratio: "×1.5", or for tiered billing "×0.5~2" with a panel
// of the tiers on hover.
import { Info } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { TokenModel } from '../../../stores/tokenStore';
import { useT } from '../../../texts/i18n';

const PANEL_WIDTH = 192;
const EDGE = 8;
const ROOM_ABOVE = 100;

export function ratioText(n: number): string {
  return n.toFixed(1).replace(/\.0$/, '');
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function scrollParent(el: HTMLElement | null): HTMLElement | Window {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if ((overflowY === 'auto' || overflowY === 'scroll') && p.scrollHeight > p.clientHeight) return p;
  }
  return window;
}

// Where the panel goes: centred on the badge, kept inside the window, above
// it when there is room.
export function panelPlace(badge: DOMRect, viewportWidth: number) {
  const centred = badge.left + badge.width / 2 - PANEL_WIDTH / 2;
  const left = Math.min(Math.max(centred, EDGE), viewportWidth - EDGE - PANEL_WIDTH);
  return badge.top > ROOM_ABOVE ? { left, bottom: window.innerHeight - badge.top + 4 } : { left, top: badge.bottom + 4 };
}

export default function RatioBadge({ model }: { model: TokenModel }) {
  const { t } = useT();
  const ref = useRef<HTMLSpanElement>(null);
  const [place, setPlace] = useState<ReturnType<typeof panelPlace> | null>(null);

  useEffect(() => {
    if (!place) return;
    const target = scrollParent(ref.current);
    const close = () => setPlace(null);
    target.addEventListener('scroll', close, { passive: true });
    return () => target.removeEventListener('scroll', close);
  }, [place]);

  if (!isNumber(model.model_ratio)) return null;
  const tiered = model.billing_mode === 'tiered_expr' && isNumber(model.min_ratio) && isNumber(model.max_ratio);
  const badgeClass = 'ml-1 inline-flex items-center gap-0.5 rounded bg-amber-100 px-1 text-[10px] font-medium text-amber-700 dark:bg-amber-500/15 dark:text-amber-300';
  if (!tiered) return <span className={badgeClass} data-testid="ratio-badge">×{ratioText(model.model_ratio)}</span>;
  return (
    <span
      ref={ref}
      className={`${badgeClass} cursor-help`}
      data-testid="ratio-badge"
      onMouseEnter={() => ref.current && setPlace(panelPlace(ref.current.getBoundingClientRect(), window.innerWidth))}
      onMouseLeave={() => setPlace(null)}
    >
      ×{ratioText(model.min_ratio!)}~{ratioText(model.max_ratio!)}
      <Info size={10} />
      {place &&
        createPortal(
          <div
            className="fixed z-[950] rounded-lg border border-slate-200 bg-white p-2 text-xs text-slate-700 shadow-lg dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200"
            style={{ width: PANEL_WIDTH, ...place }}
            data-testid="tier-panel"
          >
            <p className="mb-1 font-semibold">{t('platform.tiered_billing_title')}</p>
            {(model.tiers ?? []).map((tier, i) => (
              <p key={i} className="flex justify-between">
                <span>{tier.label}</span>
                <span>×{isNumber(tier.input_ratio) ? ratioText(tier.input_ratio) : '-'}</span>
              </p>
            ))}
            <p className="mt-1 text-[10px] text-slate-500">{t('platform.tiered_billing_hint')}</p>
          </div>,
          document.body,
        )}
    </span>
  );
}
