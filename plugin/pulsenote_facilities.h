/* The four system facilities the plug-in needs, under names of our own.
 *
 * The Windows build implements them inside pulsenote.c on WinHTTP, CryptoAPI,
 * WideCharToMultiByte and OutputDebugStringA; the native build implements them in
 * pulsenote_native.c on libcurl, OpenSSL, our own UTF-16 conversion and standard error. Each call
 * mirrors one step of the Windows facility so that both builds trace and fail at the same steps.
 */
#ifndef TIDEWICK_PLUGIN_PULSENOTE_FACILITIES_H
#define TIDEWICK_PLUGIN_PULSENOTE_FACILITIES_H

#include "pulsenote.h"

/* An opened session, connection or request; NULL when opening failed. */
typedef void* pn_handle;

/* The system error code of the last failed call on this thread. */
unsigned long pn_last_error(void);

pn_handle pn_http_open(const pn_utf16* user_agent);
int pn_http_set_timeouts(pn_handle session, int resolve_ms, int connect_ms, int send_ms,
                         int receive_ms);
pn_handle pn_http_connect(pn_handle session, const pn_utf16* host, unsigned short port);
pn_handle pn_http_open_request(pn_handle connection, const pn_utf16* verb, const pn_utf16* target,
                               int secure);
/* headers: NUL-terminated header lines each ending in CR LF, or NULL for none. */
int pn_http_send(pn_handle request, const pn_utf16* headers, const void* body,
                 unsigned long body_length);
int pn_http_receive(pn_handle request);
/* Returns 0 when the status line could not be read. */
unsigned long pn_http_status(pn_handle request);
void pn_http_close(pn_handle handle);

/* Writes the 16-byte MD5 digest of data; returns 0 on failure. */
int pn_md5(const void* data, unsigned long length, unsigned char digest[16]);

/* Converts a NUL-terminated UTF-16 text to UTF-8 with its NUL; returns the bytes written including
 * the NUL, or 0 when out_size is too small. Unpaired surrogates become U+FFFD. */
int pn_utf16_to_utf8(const pn_utf16* text, char* out, int out_size);

/* Hands one finished trace line to the debug output. */
void pn_debug_out(const char* line);

#endif
