// The edition this web application is built for: brand texts, service
// addresses, ids, languages, feature switches, deployment sources and
// customer-service contacts. Screens read configuration only from here.
//
// The built-in keys of the update-information and token-bridge services are
// deliberately not part of this record: no screen uses them, and a key in
// the bundle would be readable by anyone holding the program. The back end
// reads them from its own settings.

// Per-build service hosts, in one place.
const hosts = {
  officialSite: 'https://www.kzqtidewick.com',
  // The maker's further web site whose links also get the interface language.
  makerSite: 'https://www.norvane.com',
  memberService: 'https://member.kzqtidewick.com',
  eventReport: 'http://report.kzqtidewick.com',
  fileCdn: 'https://cdn.kzqtidewick.com',
  configService: 'http://cfg.kzqtidewick.com',
  updateInfo: 'http://vinfo.kzqtidewick.com',
  installAttribution: 'https://sem.kzqtidewick.com',
  skillRegistry: 'https://brambleport.ai',
  npmMirror: 'https://registry.npmmirror.com',
  aiGateway: 'https://ai.kzqtidewick.com',
  tokenBridge: 'https://bridge.kzqtidewick.com',
  signing: 'http://sign.kzqtidewick.com',
  nodeDownloads: 'https://nodejs.org',
  npmRegistry: 'https://registry.npmjs.org',
} as const;

// The GA4 measurement id and API secret are build settings without a
// default; this edition is built without them.
function ga4Setting(): BuildConfig['ga4'] {
  const env = import.meta.env;
  const measurementId = env.VITE_GA4_MEASUREMENT_ID ?? '';
  const apiSecret = env.VITE_GA4_API_SECRET ?? '';
  return measurementId && apiSecret ? { measurementId, apiSecret } : undefined;
}

export type LanguageCode = 'zh-Hans' | 'zh-Hant' | 'en' | 'ja' | 'vi';
export type CustomerServiceChannel = 'email' | 'qq' | 'wechat';

export interface BuildConfig {
  edition: string;
  brand: {
    productName: string;
    appName: string;
    bundleId: string;
    registryCompany: string;
    installerDisplayName: string;
    tagline: string;
  };
  auth: { mode: string; memberBaseUrl: string };
  api: {
    eventReportBaseUrl: string;
    cdnBaseUrl: string;
    remoteConfigUrl: string;
    manifestApiUrl: string;
    vinfoUrl: string;
    vinfoProductKeys: Record<string, string>;
    semInstallReportUrl: string;
    brambleportApiBase: string;
    npmRegistry: string;
    tokenServiceUrl: string;
    tokenBridgeUrl: string;
  };
  ids: { appId: number; appGuid: string; defaultUnionId: number; devDefaultUnionId: number };
  website: { officialUrl: string; guideUrl: string; agreementUrl: string; licenseUrl: string };
  // Host names whose links carry the interface language.
  makerHosts: string[];
  customerService: {
    channels: CustomerServiceChannel[];
    qq: string;
    qqUrl: string;
    wechatLink: string;
    email?: string;
    serviceHours: string;
    offHoursNote: string;
  };
  i18n: { enabled: boolean; defaultLanguage: LanguageCode; supportedLanguages: LanguageCode[] };
  features?: string[];
  tieredDeployEnabled: boolean;
  deploySources: { node: string; npm: string };
  installer: { language: string };
  // Google Analytics 4: only a build that sets both values sends analytics.
  ga4?: { measurementId: string; apiSecret: string };
  signing: {
    windows: {
      baseUrl: string;
      certName: string;
      descriptions: { exe: string; installer: string; uninstaller: string };
    };
  };
}

export const buildConfig: BuildConfig = {
  edition: 'cn',
  brand: {
    productName: 'Tidewick部署助手',
    appName: 'TidewickTool',
    bundleId: 'com.tidewick.app',
    registryCompany: 'Norvane',
    installerDisplayName: 'Tidewick部署助手',
    tagline: '真正能干活的AI私人助理',
  },
  auth: { mode: 'qrcode_login', memberBaseUrl: `${hosts.memberService}/apiv2` },
  api: {
    eventReportBaseUrl: `${hosts.eventReport}/`,
    cdnBaseUrl: `${hosts.fileCdn}/ziruza/kzqtidewick/`,
    remoteConfigUrl: `${hosts.configService}/api/int_tidewicktool_cfg.json`,
    manifestApiUrl: `${hosts.configService}/api/int_tidewicktool_manifest_std_zst.json`,
    vinfoUrl: `${hosts.updateInfo}/api/vinfo`,
    // This edition ships no Linux update, so the Linux key has no entry and
    // the self-update reports the platform as unsupported.
    vinfoProductKeys: {
      'win-x64': 'tidewicktool-windows',
      'darwin-x64': 'tidewicktool-mac-x64',
      'darwin-arm64': 'tidewicktool-mac-aarch64',
    },
    semInstallReportUrl: `${hosts.installAttribution}/api/behavior/clientinstall`,
    brambleportApiBase: `${hosts.skillRegistry}/api/v1`,
    npmRegistry: `${hosts.npmMirror}/`,
    tokenServiceUrl: hosts.aiGateway,
    tokenBridgeUrl: hosts.tokenBridge,
  },
  ids: {
    appId: 701,
    appGuid: '{6F1B2C47-3E8A-4D19-9C2E-7A5B0D4E8F31}',
    defaultUnionId: 1111,
    devDefaultUnionId: 8888,
  },
  website: {
    officialUrl: hosts.officialSite,
    guideUrl: `${hosts.officialSite}/guide.html`,
    agreementUrl: `${hosts.officialSite}/agreement.html`,
    licenseUrl: `${hosts.officialSite}/license.html`,
  },
  makerHosts: [new URL(hosts.officialSite).hostname, new URL(hosts.makerSite).hostname],
  customerService: {
    channels: ['qq', 'wechat'],
    qq: '800012345',
    qqUrl: 'https://wpa.qq.com/msgrd?v=3&uin=800012345&site=qq&menu=yes',
    wechatLink: 'https://work.weixin.qq.com/kfid/kfc0000000000000000',
    serviceHours: '法定工作日 9:00-11:50 / 13:30-18:00 | 法定假日 10:00-22:00',
    offHoursNote: '非工作时间请先留言，客服看到后将于第一时间回复',
  },
  i18n: { enabled: false, defaultLanguage: 'zh-Hans', supportedLanguages: ['zh-Hans'] },
  features: ['vinfoUpdate', 'skillMarket'],
  tieredDeployEnabled: true,
  deploySources: { node: `${hosts.nodeDownloads}/dist`, npm: hosts.npmRegistry },
  installer: { language: 'SimpChinese' },
  ga4: ga4Setting(),
  signing: {
    windows: {
      baseUrl: hosts.signing,
      certName: 'Norvane Code Signing',
      descriptions: {
        exe: 'Tidewick部署助手',
        installer: 'Tidewick部署助手安装程序',
        uninstaller: 'Tidewick部署助手卸载程序',
      },
    },
  },
};

export function hasFeature(name: string, config: BuildConfig = buildConfig): boolean {
  return (config.features ?? []).includes(name);
}

export function isTieredDeployEnabled(config: BuildConfig = buildConfig): boolean {
  return config.tieredDeployEnabled === true;
}

export function getDeploySources(config: BuildConfig = buildConfig) {
  return config.deploySources;
}

// A channel of the catalogue is offered for "all" and for this edition.
export function channelOffered(channelEdition: string, config: BuildConfig = buildConfig): boolean {
  return channelEdition === 'all' || channelEdition === config.edition;
}
