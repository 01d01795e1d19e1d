/*
 * Turns a finished digest and raw text bytes into report characters, writing only to buffers the
 * caller has sized and keeping no state. Both functions take their hex digits from one lower-case
 * table.
 */
#include "report_format.h"

#include <string.h>

static const char kLowerHex[] = "0123456789abcdef";

void pn_report_k(const unsigned char digest[16], char md5_text[33], char k[17]) {
  for (int i = 0; i < 16; ++i) {
    md5_text[2 * i] = kLowerHex[digest[i] >> 4];
    md5_text[2 * i + 1] = kLowerHex[digest[i] & 15];
  }
  md5_text[32] = '\0';
  /* Two characters per byte make this digest bytes 4 to 11, so md5_text must be filled first. */
  memcpy(k, md5_text + 8, 16);
  k[16] = '\0';
}

size_t pn_json_escape(const char* text, size_t length, char* out) {
  char* start = out;
  for (size_t i = 0; i < length; ++i) {
    /* Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the c < 0x20
       test. */
    const unsigned char c = (unsigned char)text[i];
    const char* shortcut = NULL;
    switch (c) {
      case '"':
        shortcut = "\\\"";
        break;
      case '\\':
        shortcut = "\\\\";
        break;
      case '\b':
        shortcut = "\\b";
        break;
      case '\f':
        shortcut = "\\f";
        break;
      case '\n':
        shortcut = "\\n";
        break;
      case '\r':
        shortcut = "\\r";
        break;
      case '\t':
        shortcut = "\\t";
        break;
      default:
        break;
    }
    if (shortcut) {
      out[0] = shortcut[0];
      out[1] = shortcut[1];
      out += 2;
    } else if (c < 0x20) {
      memcpy(out, "\\u00", 4);
      out[4] = kLowerHex[c >> 4];
      out[5] = kLowerHex[c & 15];
      out += 6;
    } else {
      *out++ = (char)c;
    }
  }
  *out = '\0';
  return (size_t)(out - start);
}
