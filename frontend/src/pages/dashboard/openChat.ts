// The chat card: checks that the Gateway answers, that a model is set up and,
// for the built-in platform, that the user may chat, then brings the chat
// window to the front or opens it on the Gateway's own page. The address
// carries the Gateway's token: it is never logged or reported.
import { analytics } from '../../services/analytics';
import { invoke } from '../../services/bridge';
import { eventReporter } from '../../services/eventReporter';
import { readText, StorageKeys, writeText } from '../../services/storage';
import { createWindow, getWindow } from '../../services/window';
import { useAppStore } from '../../stores/appStore';
import { TokenStore } from '../../stores/tokenStore';
import { t } from '../../texts/i18n';
import { BUILTIN_PLATFORM, fetchConfiguredModel, providerOf, type ConfiguredModel } from './configuredModel';
import { errorToast } from './toasts';
import { checkGatewayStatus } from '../../services/gateway';
import type { DisplayStatus } from './useGateway';

export const CHAT_WINDOW = {
  label: 'chat-window',
  title: 'Tidewick Chat',
  width: 960,
  height: 720,
};

export type FragmentChoice = 'merge' | 'continue' | 'cancel';

export interface ChatContext {
  setStatus(status: DisplayStatus): void;
  configured: ConfiguredModel | null;
  setConfigured(model: ConfiguredModel): void;
  openModelTab(): void;
  askFragmentChoice(): Promise<FragmentChoice>;
}

export function chatAddress(port: number, token: string | null): string {
  const base = `http://127.0.0.1:${port}`;
  return token ? `${base}/#token=${encodeURIComponent(token)}` : base;
}

function notConfigured(ctx: ChatContext) {
  errorToast(t('dashboard.ai_not_configured'), 5000);
  ctx.openModelTab();
}

// Whether the built-in platform's quota lets the chat go on.
async function quotaAllowsChat(ctx: ChatContext): Promise<boolean> {
  const { balance, fragmentQuota, isFragmentActive } = TokenStore.getState();
  const fragmentsOnly = balance <= 0 && fragmentQuota > 0;
  if (fragmentsOnly || (balance > 0 && isFragmentActive)) {
    if (readText(StorageKeys.fragmentDialogDismissed, 'session') === '1') return true;
    eventReporter.report('TOKEN_FRAGMENT_WARNING');
    analytics.track('token_fragment', { action: 'warning_shown', fragment_quota: fragmentQuota });
    const choice = await ctx.askFragmentChoice();
    if (choice === 'merge') {
      TokenStore.getState().openFragmentDialog();
      return false;
    }
    if (choice === 'cancel') return false;
    writeText(StorageKeys.fragmentDialogDismissed, '1', 'session');
    return true;
  }
  if (balance <= 0 && fragmentQuota <= 0) {
    errorToast(t('platform.balance_insufficient_chat'), 6000);
    ctx.openModelTab();
    return false;
  }
  return true;
}

export async function openChat(ctx: ChatContext): Promise<void> {
  eventReporter.report('OPEN_CHAT');
  analytics.track('feature_open', { feature: 'chat', status: 'click' });

  let running = false;
  let httpOk = false;
  try {
    const s = await checkGatewayStatus();
    running = s?.running === true;
    httpOk = s?.http_ok === true;
  } catch {
    running = false;
  }
  ctx.setStatus(running ? 'running' : 'stopped');
  if (!running) {
    errorToast(t('dashboard.service_not_started_chat'));
    return;
  }
  if (!httpOk) {
    errorToast(t('dashboard.gateway_busy_retry'));
    return;
  }

  try {
    if ((await invoke<boolean>('is_ai_auth_configured')) !== true) return notConfigured(ctx);
  } catch {
    return notConfigured(ctx);
  }

  let model = ctx.configured;
  if (!model) {
    try {
      model = await fetchConfiguredModel();
    } catch {
      model = null;
    }
    if (!model || !model.hasAuth) return notConfigured(ctx);
    ctx.setConfigured(model);
  }

  if (providerOf(model) === BUILTIN_PLATFORM) {
    if (!useAppStore.getState().isLoggedIn) {
      errorToast(t('platform.login_required_hint'), 5000);
      return;
    }
    if (!(await quotaAllowsChat(ctx))) return;
  }

  const existing = await getWindow(CHAT_WINDOW.label).catch(() => null);
  if (existing) {
    await existing.setFocus().catch(() => {});
    TokenStore.getState().markConversed();
    return;
  }

  let token: string | null = null;
  try {
    const answer = await invoke<string | null>('get_gateway_token');
    token = typeof answer === 'string' && answer !== '' ? answer : null;
  } catch {
    token = null;
  }
  const port = useAppStore.getState().tidewickConfig.gatewayPort;
  try {
    await createWindow(CHAT_WINDOW.label, {
      url: chatAddress(port, token),
      title: CHAT_WINDOW.title,
      width: CHAT_WINDOW.width,
      height: CHAT_WINDOW.height,
      center: true,
      resizable: true,
    });
    TokenStore.getState().markConversed();
    analytics.track('feature_open', { feature: 'chat', status: 'success' });
  } catch {
    // Not shown to the user; the error may name the address, so it is not logged.
  }
}
