/* The machine-identifier library that ships beside the program on Linux: its one export fills 16
 * bytes that name this machine to the maker's services. The bytes are stable across runs and
 * boots, but never the system's machine id itself: they are HMAC-SHA256 keyed with the 128-bit
 * machine id over the program's identifier, cut to 16 bytes (the scheme of systemd's
 * application-specific machine ids, with the identifier text as the application part). */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define VORLAN_EXPORT __attribute__((visibility("default")))

enum {
  kOk = 0,
  kNoBuffer = -1,
  kNoMachineId = -2,
  kHashFailed = -3,
};

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The machine id of a file in machine-id(5) form: 32 hexadecimal digits and a line feed. */
static int read_machine_id(const char* path, unsigned char id[16]) {
  FILE* file = fopen(path, "re");
  if (!file) return 0;
  char text[34];
  const size_t n = fread(text, 1, sizeof text, file);
  fclose(file);
  if (n < 32 || (n > 32 && text[32] != '\n') || n > 33) return 0;
  int any = 0;
  for (int i = 0; i < 16; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    id[i] = (unsigned char)(high << 4 | low);
    any |= id[i];
  }
  return any != 0; /* an all-zero id names no machine */
}

VORLAN_EXPORT int32_t VorlanGetIdentify(unsigned char* buffer) {
  if (!buffer) return kNoBuffer;
  unsigned char machine_id[16];
  if (!read_machine_id("/etc/machine-id", machine_id) &&
      !read_machine_id("/var/lib/dbus/machine-id", machine_id))
    return kNoMachineId;
  static const char kApplication[] = TW_APP_IDENTIFIER;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  const unsigned char* done =
      HMAC(EVP_sha256(), machine_id, (int)sizeof machine_id, (const unsigned char*)kApplication,
           strlen(kApplication), mac, &mac_length);
  if (!done || mac_length < 16) return kHashFailed;
  memcpy(buffer, mac, 16);
  return kOk;
}
