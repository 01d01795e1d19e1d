// Documentation sites the channels page links to, kept beside the build
// configuration: the platform's own documentation (pages "zh-CN/<path>")
// and the QQ bot vendor's guide.
export const docSites = {
  platformDocsBase: 'https://docs.tidewick.ai/',
  qqBotVendorGuide: 'https://bot.q.qq.com/wiki/',
} as const;
