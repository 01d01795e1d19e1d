// The channel commands as the page uses them: the plug-in decision and
// install, the add in its three forms (login terminal, configuration,
// flags), the wait for a new channel, and the removal. Every outcome is
// told to the user by a toast and to the two reporters.
import { toast } from 'sonner';
import { analytics } from '../../services/analytics';
import { errorText, invoke } from '../../services/bridge';
import { eventReporter } from '../../services/eventReporter';
import { channelPluginRule } from '../../services/remoteConfig';
import type { Translate } from '../../texts/i18n';
import { addReportCodes, buildFlags, cliName, type ChannelEntry, type FormValues } from './channelTable';

export interface ChannelSummary {
  id: string;
  name?: string;
  enabled?: boolean;
  status?: string;
  account?: string;
}

export async function listChannels(): Promise<ChannelSummary[]> {
  try {
    const list = await invoke<unknown>('list_channels');
    return Array.isArray(list) ? (list as ChannelSummary[]) : [];
  } catch {
    return [];
  }
}

function track(action: string, channelId: string, error?: string) {
  analytics.track('channel_action', {
    action,
    channel_id: channelId,
    status: error === undefined ? 'success' : 'fail',
    ...(error === undefined ? {} : { error }),
  });
}

// A step that is tracked under its own action name.
async function tracked<T>(action: string, channelId: string, run: () => Promise<T>): Promise<T> {
  try {
    const value = await run();
    track(action, channelId);
    return value;
  } catch (e) {
    track(action, channelId, errorText(e));
    throw e;
  }
}

async function pluginInstalled(pluginId: string): Promise<boolean> {
  try {
    let listed = await invoke<unknown>('list_plugins');
    if (typeof listed === 'string') listed = JSON.parse(listed);
    const plugins = (listed as { plugins?: unknown })?.plugins;
    return Array.isArray(plugins) && plugins.some((p) => (p as { id?: unknown })?.id === pluginId);
  } catch {
    return false;
  }
}

async function platformVersion(): Promise<string | null> {
  try {
    const v = await invoke<unknown>('get_tidewick_version', { tidewickBin: null });
    return typeof v === 'string' && v.trim() ? v : null;
  } catch {
    return null;
  }
}

export interface AddHooks {
  t: Translate;
  setInstalling(on: boolean): void;
}

// Adds a channel; true when it was added (the caller then closes the dialog
// and waits for the channel to show up).
export async function addChannel(c: ChannelEntry, values: FormValues, hooks: AddHooks): Promise<boolean> {
  const { t } = hooks;
  const need = channelPluginRule({ id: c.id, package: c.plugin ?? undefined, pluginId: c.pluginId }, await platformVersion());

  if (need.needed && need.package) {
    hooks.setInstalling(true);
    try {
      if (!(need.pluginId && (await pluginInstalled(need.pluginId)))) {
        try {
          await invoke('install_channel_plugin', { package: need.package });
          toast.success(t('channels.plugin_installed'));
          eventReporter.report('CHANNEL_PLUGIN_INSTALL_SUCCESS');
          track('plugin_install', c.id);
        } catch (e) {
          const error = errorText(e);
          toast.error(t('channels.plugin_install_failed', { error }));
          eventReporter.report('CHANNEL_PLUGIN_INSTALL_FAIL');
          track('plugin_install', c.id, error);
          return false;
        }
      }
    } finally {
      hooks.setInstalling(false);
    }
  }

  const name = t(c.nameKey);
  try {
    if (c.loginRequired) {
      const pluginId = need.pluginId ?? c.pluginId;
      if (pluginId) await tracked('plugin_enable', c.id, () => invoke('enable_channel_plugin', { id: pluginId }));
      if (c.configWrite) {
        const config = c.configWrite(values);
        await tracked('config_write', c.id, () => invoke('write_channel_config', { channel: cliName(c), config }));
      }
      await invoke('launch_channel_login', { channel: cliName(c) });
      toast.info(t('channels.qr_login_launched'));
      track('login', c.id);
    } else if (c.configWrite) {
      const config = c.configWrite(values);
      await tracked('add', c.id, () => invoke('write_channel_config', { channel: c.id, config }));
      toast.success(t('channels.added_success', { channel: name }));
    } else {
      const flags = buildFlags(c, values);
      await tracked('add', c.id, () => invoke('add_channel', { channel: cliName(c), flags }));
      toast.success(t('channels.added_success', { channel: name }));
    }
  } catch (e) {
    const error = errorText(e);
    toast.error(t(c.loginRequired ? 'channels.qr_login_failed' : 'channels.added_failed', { error }));
    if (c.loginRequired) track('login', c.id, error);
    addReportCodes(c, 'FAIL').forEach((code) => eventReporter.report(code));
    return false;
  }
  addReportCodes(c, 'SUCCESS').forEach((code) => eventReporter.report(code));
  return true;
}

export const WAIT_TRIES = 8;
export const WAIT_INTERVAL_MS = 2000;

// Asks for the list every 2 s, 8 times, until it holds the added channel;
// the list that holds it, or null. `alive` ends the wait early once the
// page is gone.
export async function waitForChannel(
  c: ChannelEntry,
  alive: () => boolean,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((ok) => setTimeout(ok, ms)),
): Promise<ChannelSummary[] | null> {
  for (let i = 0; i < WAIT_TRIES && alive(); i++) {
    await sleep(WAIT_INTERVAL_MS);
    if (!alive()) return null;
    let list: unknown;
    try {
      list = await invoke<unknown>('list_channels');
    } catch {
      continue;
    }
    if (Array.isArray(list) && list.some((x) => x?.id === c.id || (c.cliChannelName && x?.id === c.cliChannelName)))
      return list as ChannelSummary[];
  }
  return null;
}

export async function removeChannel(id: string, t: Translate): Promise<boolean> {
  try {
    await invoke('remove_channel', { channel: id });
  } catch (e) {
    const error = errorText(e);
    toast.error(t('channels.removed_failed', { error }));
    eventReporter.report('CHANNEL_REMOVE_FAIL');
    track('remove', id, error);
    return false;
  }
  toast.success(t('channels.removed_success', { channel: id }));
  eventReporter.report('CHANNEL_REMOVE_SUCCESS');
  track('remove', id);
  return true;
}
