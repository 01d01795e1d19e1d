import { describe, expect, it } from 'vitest';
import { buildFlags, canAdd, CHANNELS, docUrl, entryForChannel, offeredChannels } from './channelTable';

const byId = (id: string) => CHANNELS.find((c) => c.id === id)!;

describe('channel table', () => {
  it('offers the five cn channels in this edition', () => {
    expect(offeredChannels().map((c) => c.id)).toEqual(['qqbot', 'wechatbot', 'dingtalk', 'feishu', 'wecom']);
  });

  it.each([
    ['qqbot', { appId: ' 1024 ', appSecret: ' s3cr:et ' }, ['--token', '1024:s3cr:et']],
    ['telegram', { token: ' 12:AB ' }, ['--token', '12:AB']],
    ['slack', { botToken: 'xoxb-1', appToken: ' xapp-2 ' }, ['--bot-token', 'xoxb-1', '--app-token', 'xapp-2']],
    // A blank optional value gives no option.
    ['slack', { botToken: 'xoxb-1', appToken: '  ' }, ['--bot-token', 'xoxb-1']],
  ])('builds the flags of %s', (id, values, flags) => {
    expect(buildFlags(byId(id), values)).toEqual(flags);
  });

  it.each([
    ['slack', { botToken: 'xoxb-1' }, false],
    ['slack', { botToken: 'xoxb-1', appToken: ' ' }, false],
    ['slack', { botToken: 'xoxb-1', appToken: 'x' }, true],
    ['qqbot', { appId: '1' }, false],
    ['wechatbot', {}, true],
    ['whatsapp', {}, false],
  ])('%s with %o can be added: %s', (id, values, expected) => {
    expect(canAdd(byId(id), values)).toBe(expected);
  });

  it('builds the configuration objects', () => {
    expect(byId('whatsapp').configWrite!({ allowFrom: ' +8613800000000 ,, ,+15550001111 ' })).toEqual({
      dmPolicy: 'pairing',
      allowFrom: ['+8613800000000', '+15550001111'],
    });
    expect(byId('feishu').configWrite!({ appId: 'cli_a', appSecret: 'sec' })).toEqual({
      enabled: true,
      accounts: { default: { appId: 'cli_a', appSecret: 'sec' } },
    });
    expect(byId('line').configWrite!({ channelAccessToken: 'tok', channelSecret: 'sec' })).toEqual({
      enabled: true,
      channelAccessToken: 'tok',
      channelSecret: 'sec',
      dmPolicy: 'pairing',
    });
  });

  it('finds the WeChat row under the plug-in channel name and links the vendor guide for QQ', () => {
    expect(entryForChannel('tidewick-weixin')?.id).toBe('wechatbot');
    expect(entryForChannel('matrix')).toBeUndefined();
    expect(docUrl(byId('feishu'))).toMatch(/\/zh-CN\/channels\/feishu$/);
    expect(docUrl(byId('qqbot'))).not.toContain('zh-CN');
    expect(docUrl(byId('dingtalk'))).toBeNull();
  });
});
