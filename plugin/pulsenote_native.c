/* The plug-in's system facilities for the native build: HTTP through libcurl, MD5 through
 * OpenSSL, our own UTF-16 to UTF-8 conversion and trace lines on standard error.
 *
 * The HTTP calls keep the step structure of the Windows session (open, connect, open request,
 * send, receive, status) so that the plug-in fails and traces at the same steps: the exchange
 * runs in the send step, and a failure before the request went out is a send failure, a failure
 * after it a receive failure. A failure's code is libcurl's error number. */
#include <curl/curl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pulsenote_facilities.h"

/* The system's codes for the failures this layer raises itself. */
enum {
  kErrorNotEnoughMemory = 8,
  kErrorInvalidParameter = 87,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidUrl = 12005,
};

static _Thread_local unsigned long last_error;

unsigned long pn_last_error(void) {
  return last_error;
}

static int fail(unsigned long code) {
  last_error = code;
  return 0;
}

static pn_handle fail_handle(unsigned long code) {
  last_error = code;
  return NULL;
}

enum handle_kind { kSession, kConnection, kRequest };

typedef struct http_handle {
  enum handle_kind kind;
  /* session */
  char user_agent[128];
  long connect_timeout_ms;
  long total_timeout_ms;
  /* connection */
  const struct http_handle* session;
  char host[256];
  unsigned short port;
  /* request */
  const struct http_handle* connection;
  int is_post;
  int secure;
  char* target;
  int received;
  CURLcode receive_error;
  long status;
  int body_started;
} http_handle;

static http_handle* new_handle(enum handle_kind kind) {
  http_handle* handle = calloc(1, sizeof *handle);
  if (!handle) {
    fail(kErrorNotEnoughMemory);
    return NULL;
  }
  handle->kind = kind;
  return handle;
}

pn_handle pn_http_open(const pn_utf16* user_agent) {
  http_handle* session = new_handle(kSession);
  if (!session) return NULL;
  if (!pn_utf16_to_utf8(user_agent, session->user_agent, (int)sizeof session->user_agent)) {
    free(session);
    return NULL;
  }
  return session;
}

/* libcurl bounds the connect phase (name resolution included) and the whole exchange; the
 * Windows session bounds each step. Both stay within the sum of the step limits. */
int pn_http_set_timeouts(pn_handle handle, int resolve_ms, int connect_ms, int send_ms,
                         int receive_ms) {
  http_handle* session = handle;
  if (!session || session->kind != kSession) return fail(kErrorInvalidParameter);
  session->connect_timeout_ms = (long)resolve_ms + connect_ms;
  session->total_timeout_ms = (long)resolve_ms + connect_ms + send_ms + receive_ms;
  return 1;
}

static int is_host_char(char c, int bracketed) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
  return bracketed ? c == ':' || c == '.' : c == '-' || c == '.';
}

/* A host name, an IPv4 address or a bracketed IPv6 address, optionally followed by ":<port>",
 * which then replaces the session's port (the tests' local services listen on free ports). The
 * name becomes part of a URL, so nothing else is accepted. */
static int parse_host(const char* text, char* host, size_t host_size, unsigned short* port) {
  const char* end = text;
  int bracketed = *end == '[';
  if (bracketed) ++end;
  while (*end && is_host_char(*end, bracketed))
    ++end;
  if (bracketed && *end++ != ']') return 0;
  if (end == text || (size_t)(end - text) >= host_size) return 0;
  if (*end == ':') {
    char* after = NULL;
    unsigned long value = strtoul(end + 1, &after, 10);
    if (after == end + 1 || *after || value == 0 || value > 65535) return 0;
    *port = (unsigned short)value;
  } else if (*end) {
    return 0;
  }
  memcpy(host, text, (size_t)(end - text));
  host[end - text] = '\0';
  return 1;
}

pn_handle pn_http_connect(pn_handle handle, const pn_utf16* host, unsigned short port) {
  const http_handle* session = handle;
  if (!session || session->kind != kSession || !host) return fail_handle(kErrorInvalidParameter);
  char text[sizeof session->host];
  if (!pn_utf16_to_utf8(host, text, (int)sizeof text)) return NULL;
  http_handle* connection = new_handle(kConnection);
  if (!connection) return NULL;
  connection->session = session;
  connection->port = port;
  if (!parse_host(text, connection->host, sizeof connection->host, &connection->port)) {
    free(connection);
    return fail_handle(kErrorInvalidUrl);
  }
  return connection;
}

static int equals_ascii(const pn_utf16* text, const char* ascii) {
  for (; *ascii; ++text, ++ascii) {
    if (*text != (pn_utf16)(unsigned char)*ascii) return 0;
  }
  return *text == 0;
}

pn_handle pn_http_open_request(pn_handle handle, const pn_utf16* verb, const pn_utf16* target,
                               int secure) {
  const http_handle* connection = handle;
  if (!connection || connection->kind != kConnection || !verb || !target) {
    return fail_handle(kErrorInvalidParameter);
  }
  int is_post = equals_ascii(verb, "POST");
  if (!is_post && !equals_ascii(verb, "GET")) return fail_handle(kErrorInvalidParameter);

  /* One extra byte for a leading slash when the caller left it out. */
  enum { kTargetBytes = 3 * 2048 + 2 };
  char* text = malloc(kTargetBytes);
  if (!text) return fail_handle(kErrorNotEnoughMemory);
  text[0] = '/';
  if (!pn_utf16_to_utf8(target, text + 1, kTargetBytes - 1)) {
    free(text);
    return NULL;
  }
  /* Only printable ASCII can stand in a request line as it is. */
  for (const unsigned char* c = (const unsigned char*)text + 1; *c; ++c) {
    if (*c <= 0x20 || *c >= 0x7F) {
      free(text);
      return fail_handle(kErrorInvalidUrl);
    }
  }
  http_handle* request = new_handle(kRequest);
  if (!request) {
    free(text);
    return NULL;
  }
  request->connection = connection;
  request->is_post = is_post;
  request->secure = secure;
  if (text[1] == '/') memmove(text, text + 1, strlen(text));
  request->target = text;
  return request;
}

/* The answer's body is never read: the first byte of it ends the transfer. */
static size_t stop_at_body(char* data, size_t size, size_t count, void* user) {
  (void)data;
  (void)size;
  (void)count;
  ((http_handle*)user)->body_started = 1;
  return 0;
}

/* Adds each "Name: value\r\n" line of a header block to the list. */
static int add_header_lines(const pn_utf16* headers, struct curl_slist** list) {
  char block[1024];
  if (!pn_utf16_to_utf8(headers, block, (int)sizeof block)) return 0;
  char* line = block;
  while (*line) {
    char* end = strstr(line, "\r\n");
    char* next = end ? end + 2 : line + strlen(line);
    if (end) *end = '\0';
    if (*line) {
      struct curl_slist* grown = curl_slist_append(*list, line);
      if (!grown) return fail(kErrorNotEnoughMemory);
      *list = grown;
    }
    line = next;
  }
  return 1;
}

int pn_http_send(pn_handle handle, const pn_utf16* headers, const void* body,
                 unsigned long body_length) {
  http_handle* request = handle;
  if (!request || request->kind != kRequest) return fail(kErrorInvalidParameter);
  const http_handle* connection = request->connection;
  const http_handle* session = connection->session;

  char url[sizeof connection->host + 3 * 2048 + 32];
  snprintf(url, sizeof url, "%s://%s:%u%s", request->secure ? "https" : "http", connection->host,
           (unsigned)connection->port, request->target);

  /* The Windows session sends no Accept header and never asks to continue. */
  struct curl_slist* header_list = NULL;
  int ok = add_header_lines(u"Accept:\r\nExpect:\r\n", &header_list);
  if (ok && headers) ok = add_header_lines(headers, &header_list);
  CURL* curl = ok ? curl_easy_init() : NULL;
  if (!curl) {
    curl_slist_free_all(header_list);
    return ok ? fail(kErrorNotEnoughMemory) : 0;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, session->user_agent);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, session->connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, session->total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, stop_at_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, request);
  if (request->is_post) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)(body ? body_length : 0));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(curl);
  long request_bytes = 0;
  curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_bytes);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &request->status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(header_list);

  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && request->body_started)) {
    request->received = 1;
    return 1;
  }
  if (request_bytes > 0) {
    request->receive_error = code;
    return 1;
  }
  return fail((unsigned long)code);
}

int pn_http_receive(pn_handle handle) {
  const http_handle* request = handle;
  if (!request || request->kind != kRequest) return fail(kErrorInvalidParameter);
  if (!request->received) return fail((unsigned long)request->receive_error);
  return 1;
}

unsigned long pn_http_status(pn_handle handle) {
  const http_handle* request = handle;
  if (!request || request->kind != kRequest || !request->received || request->status < 0) return 0;
  return (unsigned long)request->status;
}

void pn_http_close(pn_handle handle) {
  http_handle* closing = handle;
  if (!closing) return;
  free(closing->target);
  free(closing);
}

int pn_md5(const void* data, unsigned long length, unsigned char digest[16]) {
  unsigned int size = 0;
  return EVP_Digest(data, length, digest, &size, EVP_md5(), NULL) == 1 && size == 16;
}

int pn_utf16_to_utf8(const pn_utf16* text, char* out, int out_size) {
  int written = 0;
  for (size_t i = 0;; ++i) {
    unsigned long code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    unsigned char bytes[4];
    int n;
    if (code < 0x80) {
      bytes[0] = (unsigned char)code;
      n = 1;
    } else if (code < 0x800) {
      bytes[0] = (unsigned char)(0xC0 | (code >> 6));
      bytes[1] = (unsigned char)(0x80 | (code & 0x3F));
      n = 2;
    } else if (code < 0x10000) {
      bytes[0] = (unsigned char)(0xE0 | (code >> 12));
      bytes[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = (unsigned char)(0x80 | (code & 0x3F));
      n = 3;
    } else {
      bytes[0] = (unsigned char)(0xF0 | (code >> 18));
      bytes[1] = (unsigned char)(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = (unsigned char)(0x80 | (code & 0x3F));
      n = 4;
    }
    if (written + n > out_size) return fail(kErrorInsufficientBuffer);
    memcpy(out + written, bytes, (size_t)n);
    written += n;
    if (code == 0) return written;
  }
}

void pn_debug_out(const char* line) {
  fprintf(stderr, "%s\n", line);
}
