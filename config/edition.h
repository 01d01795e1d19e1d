#pragma once
// Per-build settings of this edition of the program, compiled in. A build
// can replace each one with a definition of the macro named beside it.
#include <string_view>

namespace tw::edition {

// The agent platform's official web site; its install scripts are
// "<site>/install.sh" and "<site>/install.ps1". HTTPS only.
#ifdef TW_PLATFORM_SITE_URL
inline constexpr std::string_view kPlatformSiteUrl = TW_PLATFORM_SITE_URL;
#else
inline constexpr std::string_view kPlatformSiteUrl = "https://tidewick.ai";
#endif

// The public skill registry, each with its scheme and without a trailing "/":
// its web site (REST API under "/api/v1", skill pages under "/skills/"), and
// its backend's query host ("/api/query") and site host ("/api/v1/download").
#ifdef TW_SKILL_REGISTRY_SITE
inline constexpr std::string_view kSkillRegistrySite = TW_SKILL_REGISTRY_SITE;
#else
inline constexpr std::string_view kSkillRegistrySite = "https://brambleport.ai";
#endif
#ifdef TW_SKILL_BACKEND_QUERY_ORIGIN
inline constexpr std::string_view kSkillBackendQueryOrigin = TW_SKILL_BACKEND_QUERY_ORIGIN;
#else
inline constexpr std::string_view kSkillBackendQueryOrigin = "https://brambleport.convex.cloud";
#endif
#ifdef TW_SKILL_BACKEND_SITE_ORIGIN
inline constexpr std::string_view kSkillBackendSiteOrigin = TW_SKILL_BACKEND_SITE_ORIGIN;
#else
inline constexpr std::string_view kSkillBackendSiteOrigin = "https://brambleport.convex.site";
#endif

// SHA-256 digests (hexadecimal) that the downloaded install scripts must
// have; empty: not pinned (the script runs, and its digest is logged).
#ifdef TW_INSTALL_SH_SHA256
inline constexpr std::string_view kInstallShSha256 = TW_INSTALL_SH_SHA256;
#else
inline constexpr std::string_view kInstallShSha256 = "";
#endif
#ifdef TW_INSTALL_PS1_SHA256
inline constexpr std::string_view kInstallPs1Sha256 = TW_INSTALL_PS1_SHA256;
#else
inline constexpr std::string_view kInstallPs1Sha256 = "";
#endif

// Base address of the maker's OpenAI-compatible AI gateway (without "/v1").
// The AI token service may replace it at run time (NEW_API_BASE); the
// provider writer always uses this built-in value.
#ifdef TW_AI_GATEWAY_BASE
inline constexpr std::string_view kAiGatewayBase = TW_AI_GATEWAY_BASE;
#else
inline constexpr std::string_view kAiGatewayBase = "https://ai.kzqtidewick.com";
#endif

// Base address of the maker's AI token bridge: scheme and host, no path, no
// trailing slash. The environment variable AI_TOKEN_BRIDGE_BASE replaces it
// at run time.
#ifdef TW_TOKEN_BRIDGE_BASE
inline constexpr std::string_view kTokenBridgeBase = TW_TOKEN_BRIDGE_BASE;
#else
inline constexpr std::string_view kTokenBridgeBase = "https://token-bridge.kzqtidewick.com";
#endif

// The HMAC-SHA256 key shared with the token bridge (printable ASCII, used as
// its bytes). A secret: it is never logged, shown or sent, and it lives only
// here. The environment variable AI_TOKEN_BRIDGE_SIGN_KEY replaces it at run
// time; an empty key sends bridge requests unsigned.
#ifdef TW_TOKEN_BRIDGE_SIGN_KEY
inline constexpr std::string_view kTokenBridgeSignKey = TW_TOKEN_BRIDGE_SIGN_KEY;
#else
inline constexpr std::string_view kTokenBridgeSignKey = "tw-edition-bridge-key-change-me-01";
#endif

// The host of the maker's own file CDN. It serves archives, never npm
// packages, so a registry address on it is refused.
#ifdef TW_FILE_CDN_HOST
inline constexpr std::string_view kFileCdnHost = TW_FILE_CDN_HOST;
#else
inline constexpr std::string_view kFileCdnHost = "cdn.kzqtidewick.com";
#endif

// Base address of the maker's event-report service: plain HTTP, host only,
// no trailing slash. Reports go to "<base>/api/<endpoint>".
#ifdef TW_EVENT_REPORT_BASE
inline constexpr std::string_view kEventReportBase = TW_EVENT_REPORT_BASE;
#else
inline constexpr std::string_view kEventReportBase = "http://report.kzqtidewick.com";
#endif

// The Google Analytics 4 Measurement Protocol's collect endpoint (never the
// validation endpoint); the measurement id and API secret come per call.
#ifdef TW_GA4_COLLECT_URL
inline constexpr std::string_view kGa4CollectUrl = TW_GA4_COLLECT_URL;
#else
inline constexpr std::string_view kGa4CollectUrl = "https://www.google-analytics.com/mp/collect";
#endif

// The maker's update-information service ("http://<host>/api/vinfo") and the
// 16-character AES-128 key shared with it. A secret: the key is never logged,
// shown or sent. Either left empty, the program's own update check answers
// that it is not configured.
#ifdef TW_VINFO_URL
inline constexpr std::string_view kVinfoUrl = TW_VINFO_URL;
#else
inline constexpr std::string_view kVinfoUrl = "http://vinfo.kzqtidewick.com/api/vinfo";
#endif
#ifdef TW_VINFO_KEY
inline constexpr std::string_view kVinfoKey = TW_VINFO_KEY;
#else
inline constexpr std::string_view kVinfoKey = "";
#endif

// The maker's code-signing certificate (PEM) that a downloaded setup program
// must be signed with before it is started; empty: the build names none.
#ifdef TW_SETUP_SIGNING_CERTIFICATE
inline constexpr std::string_view kSetupSigningCertificate = TW_SETUP_SIGNING_CERTIFICATE;
#else
inline constexpr std::string_view kSetupSigningCertificate = "";
#endif

// Where the program's own setup programs may be downloaded from: host names
// separated by commas ("dl.example.com,cdn.example.com"), https only; empty:
// the build names none. And the public key that signs them (Ed25519, PEM or
// Base64 of its 32 bytes), whose detached signature "<address>.sig" must
// verify before a setup program runs; empty: none. A build with an update-
// information key (TW_VINFO_KEY) but neither of these refuses to install.
#ifdef TW_UPDATE_DOWNLOAD_HOSTS
inline constexpr std::string_view kUpdateDownloadHosts = TW_UPDATE_DOWNLOAD_HOSTS;
#else
inline constexpr std::string_view kUpdateDownloadHosts = "";
#endif
#ifdef TW_UPDATE_SIGNING_PUBLIC_KEY
inline constexpr std::string_view kUpdateSigningPublicKey = TW_UPDATE_SIGNING_PUBLIC_KEY;
#else
inline constexpr std::string_view kUpdateSigningPublicKey = "";
#endif

// Base address of the maker's account service: scheme, host and the path
// "/apiv2", no trailing slash. Its JSON API and its login page lie under it.
#ifdef TW_ACCOUNT_SERVICE_BASE
inline constexpr std::string_view kAccountServiceBase = TW_ACCOUNT_SERVICE_BASE;
#else
inline constexpr std::string_view kAccountServiceBase = "https://passport.kzqtidewick.com/apiv2";
#endif

}  // namespace tw::edition
