/* The installer's report plug-in. One source for the 32-bit Windows DLL the setup program loads
 * and for the native library the tests drive; only the system facilities differ (see
 * pulsenote_facilities.h). */
#include "pulsenote.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "pulsenote_facilities.h"
#include "report_format.h"

#ifdef _WIN32
/* windows.h first: the other two build on its types. */
/* clang-format off */
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
/* clang-format on */
#define PN_TEXT(s) L##s
#else
/* Both forms give 16-bit units; wchar_t is wider on many other systems. */
#define PN_TEXT(s) u##s
#endif

/* Text sizes count the terminating zero, so a 64-byte field holds 63 bytes. The escaped and long
   encoded sizes derive from kVersionSize but also serve pcid, so kPcidSize must not grow beyond
   it. */
enum {
  kVersionSize = 64,
  kPcidSize = 64,
  kIdSize = 32,
  kSigInputSize = 512,
  kMd5TextSize = 33,
  kSigKSize = 17,
  kBodySize = 1024,
  kTargetUnits = 2048,
  kLogPathSize = 256,
  kLineSize = 2048,
  /* Escaping or percent-encoding a field can grow it at most six times (\u00XX per byte). */
  kEscapedFieldSize = 6 * (kVersionSize - 1) + 1,
  /* Three bytes per input byte at worst: 3 * 31 + 1 = 94 here and 3 * 63 + 1 = 190 below. */
  kEncodedIdSize = 3 * (kIdSize - 1) + 1,
  kEncodedLongSize = 3 * (kVersionSize - 1) + 1,
};

/* Declared apart from its definition because GCC takes an attribute in this position only on a
   declaration. It lets the compiler check the arguments against the format. */
static void trace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void trace(const char* format, ...) {
  char line[kLineSize];
  line[0] = '\0';
  va_list args;
  va_start(args, format);
  /* Longer output is cut to the field. Some run times leave a cut line unterminated. */
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  line[sizeof line - 1] = '\0';
  pn_debug_out(line);
}

/* UTF-8 form of a wide text for a trace line: its first units, enough to fill a line. */
typedef struct {
  /* One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units,
     so 2047 units always fit. */
  char text[3 * kLineSize + 1];
} log_text;

/* The result points into out, which must therefore live until the trace call is done. Two texts in
   one line need two buffers. */
static const char* to_log_text(const pn_utf16* text, log_text* out) {
  pn_utf16 head[kLineSize];
  size_t n = 0;
  while (n < kLineSize - 1 && text[n]) {
    head[n] = text[n];
    ++n;
  }
  /* Do not cut a surrogate pair in half. */
  if (n == kLineSize - 1 && text[n] && head[n - 1] >= 0xD800 && head[n - 1] <= 0xDBFF) --n;
  head[n] = 0;
  /* A failed conversion shows as an empty text, so tracing never stops a report. */
  if (!pn_utf16_to_utf8(head, out->text, (int)sizeof out->text)) out->text[0] = '\0';
  return out->text;
}

static void trace_argument(const char* name, const pn_utf16* text) {
  log_text shown;
  trace("[pulsenote]   %s=%s", name, text ? to_log_text(text, &shown) : "(null)");
}

/* Converts a caller's text into its fixed field; a text that does not fit is refused. */
static int to_field(const pn_utf16* text, char* field, int field_size, const char* name) {
  /* Relies on the conversion returning 0 when the text and its terminator do not fit. The limit
     counts UTF-8 bytes: 21 three-byte characters fit a 64-byte field, 22 do not. */
  if (pn_utf16_to_utf8(text, field, field_size)) return 1;
  trace("[pulsenote] ERROR: %s longer than %d bytes, aborting", name, field_size - 1);
  return 0;
}

/* Appends ".0" until the version has three dots; refused when the result outgrows its field. */
static int pad_version(char version[kVersionSize]) {
  int dots = 0;
  for (const char* c = version; *c; ++c)
    dots += *c == '.';
  size_t length = strlen(version);
  for (; dots < 3; ++dots) {
    if (length + 2 > kVersionSize - 1) {
      trace("[pulsenote] ERROR: padded version longer than %d bytes, aborting", kVersionSize - 1);
      return 0;
    }
    /* Three bytes, so the terminator moves along and the text is complete after each round. */
    memcpy(version + length, ".0", 3);
    length += 2;
  }
  return 1;
}

/* The channel id stands in the body as a bare JSON number, so it must be one: an optional minus
 * sign and decimal digits without leading zeros. */
static int is_json_integer(const char* text) {
  /* "0", "-0" and "-12" pass; "", "-", "007" and "+1" do not. There is no range check, only the
     field size bounds the digits. */
  if (*text == '-') ++text;
  if (*text < '0' || *text > '9') return 0;
  if (*text == '0' && text[1] != '\0') return 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
  }
  return 1;
}

/* Percent-encodes every byte except the unreserved characters of RFC 3986, so that a value can
 * never end its own query member or the target. out holds 3 bytes per input. */
static void percent_encode(const char* text, char* out) {
  static const char hex[] = "0123456789ABCDEF";
  /* Read as unsigned so that bytes from 0x80 up give a table index of 0 to 15. "&" is 0x26 and
     becomes "%26"; a UTF-8 character is encoded byte by byte. */
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
    int unreserved = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                     (*c >= '0' && *c <= '9') || *c == '-' || *c == '.' || *c == '_' || *c == '~';
    if (unreserved) {
      *out++ = (char)*c;
    } else {
      out[0] = '%';
      out[1] = hex[*c >> 4];
      out[2] = hex[*c & 15];
      out += 3;
    }
  }
  *out = '\0';
}

/* Each phase has its own limit in milliseconds, so a whole exchange can last longer than any one
   of them. The caller is blocked for that time. */
static const int kResolveMs = 3000, kConnectMs = 3000, kSendMs = 3000, kReceiveMs = 5000;

/* One exchange with the service; the answer's body is never read. prefix names the trace lines'
 * origin ("" for the POST, "send_http_get " for the GET). */
static int exchange(const char* prefix, const char* log_path, const pn_utf16* host,
                    unsigned short port, const pn_utf16* verb, const pn_utf16* target, int secure,
                    const pn_utf16* headers, const char* body, unsigned long body_length) {
  pn_handle session = pn_http_open(PN_TEXT("Tidewick-NSIS/1.0"));
  if (!session) {
    /* The error code is read before any clean-up call can replace it. */
    trace("[pulsenote] %sWinHttpOpen FAILED err=%lu", prefix, pn_last_error());
    return -1;
  }
  int result = -1;
  /* NULL before the first jump to done, so the clean-up closes only what was opened. */
  pn_handle connection = NULL;
  pn_handle request = NULL;
  /* The result is not looked at: a failure here does not stop the exchange. */
  pn_http_set_timeouts(session, kResolveMs, kConnectMs, kSendMs, kReceiveMs);
  connection = pn_http_connect(session, host, port);
  if (!connection) {
    trace("[pulsenote] %sWinHttpConnect FAILED err=%lu", prefix, pn_last_error());
    goto done;
  }
  request = pn_http_open_request(connection, verb, target, secure);
  if (!request) {
    trace("[pulsenote] %sWinHttpOpenRequest FAILED err=%lu", prefix, pn_last_error());
    goto done;
  }
  if (!pn_http_send(request, headers, body, body_length)) {
    trace("[pulsenote] %sWinHttpSendRequest FAILED err=%lu", prefix, pn_last_error());
    goto done;
  }
  if (!pn_http_receive(request)) {
    trace("[pulsenote] %sWinHttpReceiveResponse FAILED err=%lu", prefix, pn_last_error());
    goto done;
  }
  if (*prefix) {
    trace("[pulsenote] %sHTTP status=%lu for %s", prefix, pn_http_status(request), log_path);
  } else {
    trace("[pulsenote] HTTP response status=%lu for %s", pn_http_status(request), log_path);
  }
  /* Success means that an answer arrived, whatever its status: a 404 or 500 also returns 0 and
     shows only in the trace. */
  result = 0;
done:
  /* Closed in reverse order of opening, on success and failure alike. */
  if (request) pn_http_close(request);
  if (connection) pn_http_close(connection);
  pn_http_close(session);
  return result;
}

static int send_http_post(const pn_utf16* host, const pn_utf16* api_path, const char* body,
                          int body_length) {
  char log_path[kLogPathSize];
  /* The converted path is only for the trace, yet it also sets a limit: a path over 255 UTF-8
     bytes ends the report with -1. */
  if (!to_field(api_path, log_path, (int)sizeof log_path, "apiPath")) return -1;
  log_text shown_host;
  trace("[pulsenote] send_http_post: host=%s apiPath=%s bodyLen=%d", to_log_text(host, &shown_host),
        log_path, body_length);
  trace("[pulsenote] send_http_post: body=%s", body);
  int result =
      exchange("", log_path, host, 80, PN_TEXT("POST"), api_path, 0,
               PN_TEXT("Content-Type: application/json\r\n"), body, (unsigned long)body_length);
  trace("[pulsenote] send_http_post: ret=%d for %s", result, log_path);
  return result;
}

/* Returns 0 when the service answered, -1 for a refused argument or a failed exchange, and -2 when
   the digest could not be made. The steps build on each other: bounded fields, padded version,
   signature, escaped body. Nothing is sent until all of them have succeeded. */
PN_EXPORT int PN_API SendReport(const pn_utf16* host, const pn_utf16* apiPath,
                                const pn_utf16* version, const pn_utf16* pcid,
                                const pn_utf16* channelId, int eventMode, int appId) {
  trace("[pulsenote] SendReport called: eventMode=%d appId=%d", eventMode, appId);
  trace_argument("host", host);
  trace_argument("apiPath", apiPath);
  trace_argument("version", version);
  trace_argument("pcid", pcid);
  trace_argument("channelId", channelId);
  if (!host || !apiPath || !version || !pcid || !channelId) {
    trace("[pulsenote] ERROR: null parameter, aborting");
    return -1;
  }

  char version_field[kVersionSize], pcid_field[kPcidSize], channel_field[kIdSize];
  /* The chain stops at the first text that does not fit, so only that one is traced. */
  if (!to_field(version, version_field, kVersionSize, "version") ||
      !to_field(pcid, pcid_field, kPcidSize, "pcid") ||
      !to_field(channelId, channel_field, kIdSize, "channelId")) {
    return -1;
  }
  /* Must come before the number check, which refuses an empty text; the body needs a digit in this
     place. */
  if (channel_field[0] == '\0') {
    memcpy(channel_field, "0", 2);
    trace("[pulsenote] WARNING: channelId is empty, defaulting to 0");
  }
  if (!is_json_integer(channel_field)) {
    trace("[pulsenote] ERROR: channelId is not a decimal integer, aborting");
    return -1;
  }
  /* Padded before signing, so that the signature and the body carry the same version text. */
  if (!pad_version(version_field)) return -1;

  /* The signature covers the values as given, before any escaping for the body. */
  char sig_input[kSigInputSize];
  snprintf(sig_input, sizeof sig_input, "%d%s%s%d", appId, pcid_field, version_field, eventMode);
  trace("[pulsenote] sigInput=%s", sig_input);

  unsigned char digest[16];
  if (!pn_md5(sig_input, (unsigned long)strlen(sig_input), digest)) {
    trace("[pulsenote] ERROR: MD5 computation failed");
    return -2;
  }
  char md5_text[kMd5TextSize];
  char sig_k[kSigKSize];
  /* Both texts come from the digest; only sig_k goes into the body, md5_text is just traced. */
  pn_report_k(digest, md5_text, sig_k);
  trace("[pulsenote] md5=%s", md5_text);
  trace("[pulsenote] sigK=%s", sig_k);

  char version_json[kEscapedFieldSize], pcid_json[kEscapedFieldSize];
  pn_json_escape(version_field, strlen(version_field), version_json);
  pn_json_escape(pcid_field, strlen(pcid_field), pcid_json);
  char body[kBodySize];
  /* The id stands unquoted, which is why it had to pass is_json_integer(). At worst the body has
     two escaped fields of 378 bytes, two numbers of 11, an id of 31, a key of 16 and 37 fixed
     characters: 862 in all. */
  int body_length = snprintf(body, sizeof body,
                             "{\"v\":\"%s\",\"a\":%d,\"u\":%s,\"p\":\"%s\",\"m\":%d,\"k\":\"%s\"}",
                             version_json, appId, channel_field, pcid_json, eventMode, sig_k);
  /* The field bounds keep the escaped body well inside its buffer; never send a cut body. */
  if (body_length < 0 || body_length >= (int)sizeof body) return -1;
  trace("[pulsenote] JSON(%d): %s", body_length, body);

  int result = send_http_post(host, apiPath, body, body_length);
  trace("[pulsenote] SendReport returning %d", result);
  return result;
}

static int send_http_get(int https, const pn_utf16* host, const pn_utf16* target) {
  log_text shown_host, shown_target;
  const char* log_target = to_log_text(target, &shown_target);
  trace("[pulsenote] send_http_get: host=%s path=%s https=%d", to_log_text(host, &shown_host),
        log_target, https);
  /* One flag picks both port and encryption, so the two cannot disagree. A GET has neither extra
     headers nor a body. */
  int result = exchange("send_http_get ", log_target, host, https ? 443 : 80, PN_TEXT("GET"),
                        target, https != 0, NULL, NULL, 0);
  trace("[pulsenote] send_http_get: ret=%d for %s", result, log_target);
  return result;
}

/* Checks and pads like SendReport, but signs nothing and puts the values into the query of a GET.
   Null texts are refused, while empty ones are sent as empty members such as "uid=". Returns 0
   when the service answered, otherwise -1. */
PN_EXPORT int PN_API SendSemInstallReport(const pn_utf16* host, const pn_utf16* apiPath,
                                          const pn_utf16* version, const pn_utf16* pcid,
                                          const pn_utf16* uid, const pn_utf16* ouid,
                                          const pn_utf16* bdid, int aid, int https) {
  trace("[pulsenote] SendSemInstallReport called: aid=%d https=%d", aid, https);
  trace_argument("host", host);
  trace_argument("apiPath", apiPath);
  trace_argument("version", version);
  trace_argument("pcid", pcid);
  trace_argument("uid", uid);
  trace_argument("ouid", ouid);
  trace_argument("bdid", bdid);
  if (!host || !apiPath || !version || !pcid || !uid || !ouid || !bdid) {
    trace("[pulsenote] ERROR: null parameter, aborting SEM report");
    return -1;
  }

  char version_field[kVersionSize], pcid_field[kPcidSize];
  char uid_field[kIdSize], ouid_field[kIdSize], bdid_field[kIdSize];
  if (!to_field(version, version_field, kVersionSize, "version") ||
      !to_field(pcid, pcid_field, kPcidSize, "pcid") || !to_field(uid, uid_field, kIdSize, "uid") ||
      !to_field(ouid, ouid_field, kIdSize, "ouid") ||
      !to_field(bdid, bdid_field, kIdSize, "bdid") || !pad_version(version_field)) {
    return -1;
  }

  char version_query[kEncodedLongSize], pcid_query[kEncodedLongSize];
  char uid_query[kEncodedIdSize], ouid_query[kEncodedIdSize], bdid_query[kEncodedIdSize];
  /* Encoding follows the padding, so the added ".0" parts are included; dots pass unchanged. */
  percent_encode(version_field, version_query);
  percent_encode(pcid_field, pcid_query);
  percent_encode(uid_field, uid_query);
  percent_encode(ouid_field, ouid_query);
  percent_encode(bdid_field, bdid_query);
  char query[kBodySize];
  /* At most 2 * 189 + 3 * 93 bytes of values, 11 for the number and 33 fixed characters, 701 in
     all, so it fits. The query brings its own "?", so apiPath is expected to have none. */
  int query_length = snprintf(query, sizeof query, "?aid=%d&ver=%s&pcid=%s&uid=%s&ouid=%s&bdid=%s",
                              aid, version_query, pcid_query, uid_query, ouid_query, bdid_query);
  if (query_length < 0 || query_length >= (int)sizeof query) return -1;

  /* The path stays as the caller gave it; the query is ASCII after encoding and is widened. */
  pn_utf16 target[kTargetUnits];
  size_t path_units = 0;
  /* The bound stops the count at 2048 for an overlong path, which the check below then refuses. */
  while (apiPath[path_units] && path_units < kTargetUnits)
    ++path_units;
  /* One unit is kept for the terminator: with a query of 701 characters the path may have 1346
     units. */
  if (path_units + (size_t)query_length > kTargetUnits - 1) {
    trace("[pulsenote] ERROR: request target longer than %d characters, aborting SEM report",
          kTargetUnits - 1);
    return -1;
  }
  memcpy(target, apiPath, path_units * sizeof *target);
  /* Runs up to and including query_length, so the terminator is copied too. */
  for (int i = 0; i <= query_length; ++i)
    target[path_units + (size_t)i] = (pn_utf16)query[i];

  log_text shown_target;
  trace("[pulsenote] SEM GET: %s", to_log_text(target, &shown_target));
  return send_http_get(https, host, target);
}

#ifdef _WIN32

unsigned long pn_last_error(void) {
  return GetLastError();
}

/* The last argument, 0, opens a synchronous session: the later calls block until done, as
   exchange() expects. */
pn_handle pn_http_open(const pn_utf16* user_agent) {
  return WinHttpOpen(user_agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

int pn_http_set_timeouts(pn_handle session, int resolve_ms, int connect_ms, int send_ms,
                         int receive_ms) {
  return WinHttpSetTimeouts(session, resolve_ms, connect_ms, send_ms, receive_ms) != FALSE;
}

/* WinHTTP only records the host and port here. An unknown or unreachable host shows up as a
   failure of pn_http_send(). */
pn_handle pn_http_connect(pn_handle session, const pn_utf16* host, unsigned short port) {
  return WinHttpConnect(session, host, port, 0);
}

pn_handle pn_http_open_request(pn_handle connection, const pn_utf16* verb, const pn_utf16* target,
                               int secure) {
  return WinHttpOpenRequest(connection, verb, target, NULL, WINHTTP_NO_REFERER,
                            WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
}

int pn_http_send(pn_handle request, const pn_utf16* headers, const void* body,
                 unsigned long body_length) {
  /* A header length of -1 lets WinHTTP measure the zero-terminated text. Passing the body length
     twice, as part and as total, says that the whole body goes with this call. */
  return WinHttpSendRequest(request, headers ? headers : WINHTTP_NO_ADDITIONAL_HEADERS,
                            headers ? (DWORD)-1 : 0, (LPVOID)body, body_length, body_length,
                            0) != FALSE;
}

int pn_http_receive(pn_handle request) {
  /* Blocks until the answer's headers are in; the status can be queried only after that. */
  return WinHttpReceiveResponse(request, NULL) != FALSE;
}

unsigned long pn_http_status(pn_handle request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  /* The number flag asks for a DWORD instead of text. When the query fails, the 0 returned is no
     HTTP status but stands for an unknown one. */
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

void pn_http_close(pn_handle handle) {
  WinHttpCloseHandle(handle);
}

int pn_md5(const void* data, unsigned long length, unsigned char digest[16]) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  DWORD size = 16;
  /* CRYPT_VERIFYCONTEXT needs no stored key container, which hashing has no use for. The chain
     stops at the first failure, and the final test makes sure that all 16 bytes were written. */
  int ok = CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
           CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
           CryptHashData(hash, (const BYTE*)data, length, 0) &&
           CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == 16;
  /* Handles that were never made are still 0 and are skipped. The hash goes before the provider it
     belongs to. */
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  return ok;
}

int pn_utf16_to_utf8(const pn_utf16* text, char* out, int out_size) {
  /* Length -1 converts the terminator too and counts it, so an empty text returns 1. That leaves 0
     for failure alone, including a buffer that is too small, which to_field() depends on. */
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, out_size, NULL, NULL);
}

void pn_debug_out(const char* line) {
  OutputDebugStringA(line);
}

/* The C run time initialises itself before this; the plug-in needs nothing of its own. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  /* FALSE on process attach would make loading the DLL fail. */
  return TRUE;
}

#endif
