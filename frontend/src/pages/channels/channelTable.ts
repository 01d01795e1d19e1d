// The ten chat channels the page can add, and the rules that turn a form
// into the platform's command-line flags or a configuration object.
import { channelOffered } from '../../config/buildConfig';
import { docSites } from '../../config/docSites';
import type { EventCodeName } from '../../services/eventCodes';

export interface ChannelField {
  key: string;
  labelKey: string;
  flag?: string;
  secret?: boolean;
  required?: boolean;
  placeholderKey?: string;
}

export type FormValues = Record<string, string>;

export interface ChannelEntry {
  id: string;
  nameKey: string;
  descKey: string;
  logo: string;
  edition: 'cn' | 'intl' | 'all';
  plugin: string | null;
  pluginId?: string;
  fields: ChannelField[];
  tokenCompose?: { flag: string; keys: string[]; separator: string };
  configWrite?: (values: FormValues) => Record<string, unknown>;
  loginRequired?: boolean;
  cliChannelName?: string;
  comingSoon?: boolean;
  docPath?: string;
  vendorDocUrl?: string;
}

// The logos are embedded assets named after the channel's id.
const LOGO_FOLDER = '/assets/channel-logos/';

function entry(
  id: string,
  edition: ChannelEntry['edition'],
  rest: Partial<ChannelEntry> = {},
): ChannelEntry {
  return {
    id,
    nameKey: `channels.${id}`,
    descKey: `channels.${id}_desc`,
    logo: `${LOGO_FOLDER}${id}.svg`,
    edition,
    plugin: null,
    fields: [],
    ...rest,
  };
}

const appCredentials: ChannelField[] = [
  { key: 'appId', labelKey: 'channels.field_app_id', required: true },
  { key: 'appSecret', labelKey: 'channels.field_app_secret', secret: true, required: true },
];
const botToken: ChannelField = {
  key: 'token',
  labelKey: 'channels.field_bot_token',
  flag: 'token',
  secret: true,
  required: true,
};

export const CHANNELS: ChannelEntry[] = [
  entry('qqbot', 'cn', {
    fields: appCredentials,
    tokenCompose: { flag: 'token', keys: ['appId', 'appSecret'], separator: ':' },
    docPath: 'channels/qqbot',
    vendorDocUrl: docSites.qqBotVendorGuide,
  }),
  entry('wechatbot', 'cn', {
    plugin: '@tencent-weixin/tidewick-weixin',
    pluginId: 'tidewick-weixin',
    loginRequired: true,
    cliChannelName: 'tidewick-weixin',
  }),
  entry('dingtalk', 'cn', { comingSoon: true }),
  entry('feishu', 'cn', {
    plugin: '@tidewick/feishu',
    pluginId: 'feishu',
    fields: appCredentials,
    configWrite: (v) => ({
      enabled: true,
      accounts: { default: { appId: v.appId.trim(), appSecret: v.appSecret.trim() } },
    }),
    docPath: 'channels/feishu',
  }),
  entry('wecom', 'cn', { comingSoon: true }),
  entry('telegram', 'intl', { fields: [botToken], docPath: 'channels/telegram' }),
  entry('discord', 'intl', { fields: [botToken], docPath: 'channels/discord' }),
  entry('slack', 'intl', {
    fields: [
      { ...botToken, key: 'botToken', flag: 'bot-token' },
      { key: 'appToken', labelKey: 'channels.field_app_token', flag: 'app-token', secret: true, required: true },
    ],
    docPath: 'channels/slack',
  }),
  entry('whatsapp', 'intl', {
    plugin: '@tidewick/whatsapp',
    pluginId: 'whatsapp',
    fields: [
      {
        key: 'allowFrom',
        labelKey: 'channels.field_allow_from',
        placeholderKey: 'channels.field_allow_from_placeholder',
        required: true,
      },
    ],
    loginRequired: true,
    configWrite: (v) => ({
      dmPolicy: 'pairing',
      allowFrom: (v.allowFrom ?? '')
        .split(',')
        .map((s) => s.trim())
        .filter((s) => s !== ''),
    }),
    docPath: 'channels/whatsapp',
  }),
  entry('line', 'intl', {
    fields: [
      { key: 'channelAccessToken', labelKey: 'channels.field_channel_access_token', secret: true, required: true },
      { key: 'channelSecret', labelKey: 'channels.field_channel_secret', secret: true, required: true },
    ],
    configWrite: (v) => ({
      enabled: true,
      channelAccessToken: v.channelAccessToken.trim(),
      channelSecret: v.channelSecret.trim(),
      dmPolicy: 'pairing',
    }),
    docPath: 'channels/line',
  }),
];

export function offeredChannels(): ChannelEntry[] {
  return CHANNELS.filter((c) => channelOffered(c.edition));
}

// The name the platform's command line knows the channel by.
export function cliName(c: ChannelEntry): string {
  return c.cliChannelName ?? c.id;
}

// The table row of a configured channel: the platform lists the WeChat
// plug-in's channel under its own name.
export function entryForChannel(id: string): ChannelEntry | undefined {
  return CHANNELS.find((c) => c.id === id || c.cliChannelName === id);
}

const isRequired = (f: ChannelField) => f.required !== false;

export function canAdd(c: ChannelEntry, values: FormValues): boolean {
  if (c.loginRequired && c.fields.length === 0) return true;
  return c.fields.filter(isRequired).every((f) => (values[f.key] ?? '').trim() !== '');
}

// "--<flag>" followed by its value: the composed token first, then every
// other filled field that has a flag, in the table's order.
export function buildFlags(c: ChannelEntry, values: FormValues): string[] {
  const flags: string[] = [];
  const composed = c.tokenCompose;
  if (composed) {
    const value = composed.keys.map((k) => (values[k] ?? '').trim()).join(composed.separator);
    flags.push(`--${composed.flag}`, value);
  }
  for (const f of c.fields) {
    if (composed?.keys.includes(f.key) || !f.flag) continue;
    const value = (values[f.key] ?? '').trim();
    if (value) flags.push(`--${f.flag}`, value);
  }
  return flags;
}

export function docUrl(c: ChannelEntry): string | null {
  if (c.vendorDocUrl) return c.vendorDocUrl;
  return c.docPath ? `${docSites.platformDocsBase}zh-CN/${c.docPath}` : null;
}

type Outcome = 'SUCCESS' | 'FAIL';
const CN_CODES = ['qqbot', 'wechatbot', 'dingtalk', 'feishu', 'wecom'];

// CHANNEL_ADD_<outcome> and, for the cn channels, their own code.
export function addReportCodes(c: ChannelEntry, outcome: Outcome): EventCodeName[] {
  const codes = [`CHANNEL_ADD_${outcome}`];
  if (CN_CODES.includes(c.id)) codes.push(`CHANNEL_ADD_${c.id.toUpperCase()}_${outcome}`);
  return codes as EventCodeName[];
}

export function clickReportCode(c: ChannelEntry): EventCodeName | null {
  return CN_CODES.includes(c.id) ? (`CHANNEL_CLICK_${c.id.toUpperCase()}` as EventCodeName) : null;
}

export function interestReportCode(c: ChannelEntry): EventCodeName | null {
  return c.id === 'dingtalk' || c.id === 'wecom'
    ? (`CHANNEL_INTEREST_${c.id.toUpperCase()}` as EventCodeName)
    : null;
}
