/* The installer's report plug-in: the two functions the setup program calls.
 *
 * Every text argument is a NUL-terminated UTF-16 text owned by the caller for the duration of the
 * call. Both functions run synchronously, keep nothing between calls and return a signed 32-bit
 * integer: 0 when the service answered at all (any HTTP status), -1 for a null or unusable
 * argument or a transport failure, and for SendReport -2 when the MD5 digest cannot be computed.
 */
#ifndef TIDEWICK_PLUGIN_PULSENOTE_H
#define TIDEWICK_PLUGIN_PULSENOTE_H

#ifdef _WIN32
#include <wchar.h>
typedef wchar_t pn_utf16;
/* The setup program removes the arguments itself, so the exports use the C convention. */
#define PN_API __cdecl
#define PN_EXPORT
#else
#ifdef __cplusplus
typedef char16_t pn_utf16;
#else
#include <uchar.h>
typedef char16_t pn_utf16;
#endif
#define PN_API
#define PN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Posts one event report as JSON to http://<host>:80<apiPath>. */
PN_EXPORT int PN_API SendReport(const pn_utf16* host, const pn_utf16* apiPath,
                                const pn_utf16* version, const pn_utf16* pcid,
                                const pn_utf16* channelId, int eventMode, int appId);

/* Sends the install-attribution report as a GET of <apiPath>?aid=..&ver=..&pcid=..&uid=..&ouid=..
 * &bdid=.. to port 443 over TLS when https is non-zero, else to port 80 over plain HTTP. */
PN_EXPORT int PN_API SendSemInstallReport(const pn_utf16* host, const pn_utf16* apiPath,
                                          const pn_utf16* version, const pn_utf16* pcid,
                                          const pn_utf16* uid, const pn_utf16* ouid,
                                          const pn_utf16* bdid, int aid, int https);

#ifdef __cplusplus
}
#endif

#endif
