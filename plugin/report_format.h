/* The parts of the event-report format that the plug-in and the program share: the signature k
 * taken from the MD5 digest of the signed fields, and JSON's escaping of text members. Plain C
 * without allocation, so that the 32-bit plug-in and the program build it alike. */
#ifndef TIDEWICK_PLUGIN_REPORT_FORMAT_H
#define TIDEWICK_PLUGIN_REPORT_FORMAT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the digest as 32 lower-case hexadecimal characters (md5_text, NUL-terminated) and the
 * signature k, its characters at zero-based positions 8 to 23 (k, NUL-terminated). */
void pn_report_k(const unsigned char digest[16], char md5_text[33], char k[17]);

/* Writes the length bytes of text as the inside of a JSON string (RFC 8259): quote, backslash and
 * control characters escaped (\b \f \n \r \t, else \u00 and two lower-case hexadecimal digits),
 * every other byte unchanged, NUL included as \u0000. out holds 6 * length + 1 bytes; the result
 * is NUL-terminated and its length without the NUL is returned. */
size_t pn_json_escape(const char* text, size_t length, char* out);

#ifdef __cplusplus
}
#endif

#endif
