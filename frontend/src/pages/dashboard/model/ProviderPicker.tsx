// Steps 1 and 2 of the provider dialog: the searchable provider list in
// three groups, then the sign-in methods of a provider that has several.
import { ArrowLeft, KeyRound, LogIn, Server, Terminal } from 'lucide-react';
import { useState } from 'react';
import { isRecommended, providerList } from '../../../providers/providerRules';
import type { AuthMethodInfo, ProviderInfo } from '../../../providers/providerTable';
import { useT, type Translate } from '../../../texts/i18n';
import { buttonClass } from '../../../app/buttons';
import ProviderLogo from './ProviderLogo';

const GROUP_SHOWN = 8;

// A label or hint is a translation key where the dictionaries have it.
export function shown(t: Translate, text: string | undefined): string {
  if (!text) return '';
  return t(text, text);
}

export function providerName(t: Translate, p: ProviderInfo): string {
  return shown(t, p.nameKey);
}

export function matchesSearch(t: Translate, p: ProviderInfo, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [providerName(t, p), p.id, p.hint].some((s) => s.toLowerCase().includes(q));
}

export function providerGroups(list: ProviderInfo[]) {
  return [
    { key: 'wizard.category_recommended', rows: list.filter(isRecommended) },
    { key: 'wizard.category_cloud', rows: list.filter((p) => !isRecommended(p) && p.category === 'cloud') },
    { key: 'wizard.category_selfhosted', rows: list.filter((p) => !isRecommended(p) && p.category !== 'cloud') },
  ];
}

function methodIcon(method: string) {
  if (method.startsWith('oauth') || method === 'device') return <LogIn size={16} />;
  if (method === 'cli' || method === 'entra-id') return <Terminal size={16} />;
  if (method === 'custom' || method === 'local') return <Server size={16} />;
  return <KeyRound size={16} />;
}

function Group({ title, rows, onPick, t }: { title: string; rows: ProviderInfo[]; onPick(p: ProviderInfo): void; t: Translate }) {
  const [all, setAll] = useState(false);
  if (rows.length === 0) return null;
  const visible = all ? rows : rows.slice(0, GROUP_SHOWN);
  return (
    <section data-testid="provider-group">
      <h4 className="mb-2 text-xs font-semibold text-slate-500">
        {title} ({rows.length})
      </h4>
      <div className="grid grid-cols-2 gap-2">
        {visible.map((p) => (
          <button
            key={p.id}
            className="flex items-start gap-2 rounded-lg border border-slate-200 p-2 text-left hover:border-sky-400 dark:border-slate-700"
            onClick={() => onPick(p)}
            data-testid={`provider-${p.id}`}
          >
            <ProviderLogo provider={p} />
            <span className="min-w-0 flex-1">
              <span className="flex items-center gap-1 text-sm font-medium">
                {providerName(t, p)}
                {p.free && <span className="rounded bg-emerald-100 px-1 text-[10px] text-emerald-700">{t('dashboard.free')}</span>}
              </span>
              <span className="block truncate text-xs text-slate-500">{shown(t, p.hint)}</span>
            </span>
          </button>
        ))}
      </div>
      {rows.length > GROUP_SHOWN && (
        <button className="mt-1 text-xs text-sky-600 hover:underline" onClick={() => setAll((a) => !a)}>
          {all ? t('wizard.collapse') : t('wizard.show_all', { count: rows.length })}
        </button>
      )}
    </section>
  );
}

export function ProviderList({ onPick, onCancel }: { onPick(p: ProviderInfo): void; onCancel(): void }) {
  const { t } = useT();
  const [query, setQuery] = useState('');
  const filtered = providerList.filter((p) => matchesSearch(t, p, query));
  return (
    <div className="flex flex-col gap-3" data-testid="provider-list">
      <input
        className="rounded-lg border border-slate-300 px-3 py-1.5 text-sm dark:border-slate-600 dark:bg-slate-900"
        placeholder={t('wizard.search_placeholder')}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        data-testid="provider-search"
      />
      {providerGroups(filtered).map((g) => (
        <Group key={g.key} title={t(g.key)} rows={g.rows} onPick={onPick} t={t} />
      ))}
      <CancelRow onCancel={onCancel} t={t} />
    </div>
  );
}

// The cancel button of the choice steps (provider and method).
function CancelRow({ onCancel, t }: { onCancel(): void; t: Translate }) {
  return (
    <div className="flex justify-end">
      <button className={buttonClass.secondary} onClick={onCancel} data-testid="wizard-cancel">
        {t('wizard.cancel')}
      </button>
    </div>
  );
}

export function MethodList({
  provider,
  onPick,
  onBack,
  onCancel,
}: {
  provider: ProviderInfo;
  onPick(m: AuthMethodInfo): void;
  onBack(): void;
  onCancel(): void;
}) {
  const { t } = useT();
  return (
    <div className="flex flex-col gap-3" data-testid="method-list">
      <button className="flex items-center gap-1 self-start text-xs text-sky-600" onClick={onBack}>
        <ArrowLeft size={12} />
        {t('wizard.back')}
      </button>
      <div className="flex items-center gap-2">
        <ProviderLogo provider={provider} />
        <span className="text-sm font-semibold">{providerName(t, provider)}</span>
      </div>
      <p className="text-xs text-slate-500">{t('wizard.select_auth_hint')}</p>
      {provider.authMethods.map((m) => (
        <button
          key={m.choiceId}
          className="flex items-start gap-2 rounded-lg border border-slate-200 p-2 text-left hover:border-sky-400 dark:border-slate-700"
          onClick={() => onPick(m)}
          data-testid={`method-${m.choiceId}`}
        >
          <span className="mt-0.5 text-sky-600">{methodIcon(m.method)}</span>
          <span>
            <span className="block text-sm font-medium">{shown(t, m.choiceLabel)}</span>
            <span className="block text-xs text-slate-500">{shown(t, m.choiceHint)}</span>
          </span>
        </button>
      ))}
      <CancelRow onCancel={onCancel} t={t} />
    </div>
  );
}
