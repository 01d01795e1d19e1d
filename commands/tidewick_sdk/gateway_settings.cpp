/*
 * Reads and fills in the Gateway's entries of the configuration document. Reads fetch the document
 * through read_platform_config, and changes run as a callback inside edit_platform_config, whose
 * boolean result says whether the document was altered. The token serves two ends:
 * ensure_gateway_token supplies it, creating one with new_uuid_v4 when needed, and
 * platform_secrets hands the stored one to the code that masks output.
 */
#include "commands/tidewick_sdk/gateway_settings.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "base/log.h"
#include "base/text.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/log_targets.h"
#include "platform/host/secure_random.h"

namespace tw::sdk {

namespace {}  // namespace

std::uint16_t get_gateway_port() {
  auto doc = read_platform_config();
  if (!doc) return kDefaultGatewayPort;
  const json::Value* port = find_key_path(*doc, {"gateway", "port"});
  // A number beyond 65535 is unusable: cutting it to 16 bits would name some
  // unrelated port, whose owner a later stop would then kill.
  if (port != nullptr && port->is_number_unsigned()) {
    auto v = port->get<std::uint64_t>();
    // For example, 70000 cut to 16 bits would become 4464; here it fails the test and the default
    // port is returned.
    if (v <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(v);
  }
  // is_number_integer also holds for unsigned numbers, so they are excluded: one refused above
  // must not be read again as signed. This branch serves values held as signed, and turns down
  // negative ones such as -1.
  if (port != nullptr && port->is_number_integer() && !port->is_number_unsigned()) {
    auto v = port->get<std::int64_t>();
    if (v >= 0 && v <= std::numeric_limits<std::uint16_t>::max())
      return static_cast<std::uint16_t>(v);
  }
  return kDefaultGatewayPort;
}

Status set_gateway_port(std::uint16_t port) {
  return edit_platform_config([&](json::Value& doc) -> Result<bool> {
    if (auto s = set_key_path(doc, {"gateway", "port"}, port); !s) return err(s.error());
    return true;
  });
}

Status ensure_gateway_mode(std::string_view mode) {
  return edit_platform_config([&](json::Value& doc) -> Result<bool> {
    const json::Value* cur = find_key_path(doc, {"gateway", "mode"});
    // An empty string counts as present here, unlike the token below, for which blank text counts
    // as missing. Returning false reports that nothing was changed.
    if (cur != nullptr && cur->is_string()) return false;
    if (auto s = set_key_path(doc, {"gateway", "mode"}, std::string(mode)); !s)
      return err(s.error());
    kConfigLog.info("[config] gateway.mode 缺失，已补写为 \"{}\"", mode);
    return true;
  });
}

Status ensure_local_device_auto_approve() {
  return edit_platform_config([&](json::Value& doc) -> Result<bool> {
    const json::Value* cur =
        find_key_path(doc, {"gateway", "controlUi", "dangerouslyDisableDeviceAuth"});
    // Only the boolean true is left alone; false, or a string "true", is replaced. The type is
    // tested first because get<bool> needs a boolean.
    if (cur != nullptr && cur->is_boolean() && cur->get<bool>()) return false;
    if (auto s = set_key_path(doc, {"gateway", "controlUi", "dangerouslyDisableDeviceAuth"}, true);
        !s)
      return err(s.error());
    kConfigLog.info("[config] 已补写 gateway.controlUi.dangerouslyDisableDeviceAuth = true");
    return true;
  });
}

Result<std::string> ensure_gateway_token() {
  // Filled from inside the callback, since the edit itself returns only success or an error.
  std::string token;
  auto edited = edit_platform_config([&](json::Value& doc) -> Result<bool> {
    const json::Value* cur = find_key_path(doc, {"gateway", "auth", "token"});
    if (cur != nullptr && cur->is_string() && !text::trim(cur->get<std::string>()).empty()) {
      // Trimming serves only the test for blank text; the token is returned exactly as stored,
      // with any surrounding spaces.
      token = cur->get<std::string>();
      return false;
    }
    auto fresh = new_uuid_v4();
    if (!fresh) return err(fresh.error());
    if (auto s = set_key_path(doc, {"gateway", "auth", "token"}, *fresh); !s) return err(s.error());
    kConfigLog.info("[config] gateway.auth.token 缺失，已自动生成");
    token = *fresh;
    return true;
  });
  // The callback sets the token before the edit has finished, so the edit's result must be checked
  // first. Otherwise a caller could receive a new token that was never stored.
  if (!edited) return err(edited.error());
  return token;
}

Result<std::string> read_gateway_token() {
  auto doc = read_platform_config();
  if (!doc) return err(doc.error());
  const json::Value* cur = find_key_path(*doc, {"gateway", "auth", "token"});
  if (cur == nullptr || !cur->is_string()) return err("Gateway token not found in config");
  return cur->get<std::string>();
}

mask::SecretSet platform_secrets() {
  mask::SecretSet secrets;
  // read_gateway_token succeeds for an empty string as well, so blank tokens are left out here and
  // no empty text enters the set.
  if (auto token = read_gateway_token(); token && !text::trim(*token).empty()) {
    secrets.add(*token);
    // A token stored with spaces around it may be printed without them, so both forms are
    // registered.
    secrets.add(text::trim(*token));
  }
  return secrets;
}

Result<std::string> new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (auto s = host::fill_secure_random(b.data(), b.size()); !s)
    return err("Failed to generate token: " + s.error());
  // The upper half of byte 6 is set to the version number 4 and the lower half stays random: 0xAB
  // becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 are set to binary 10, the UUID variant: 0xFF becomes 0xBF. Its
  // first digit is therefore 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

}  // namespace tw::sdk
