#pragma once
// The Gateway's entries in the configuration document: its port, its mode,
// the switch that approves the local device on its control page, and its
// access token. The ensure operations write only when their entry is missing
// or unusable.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/mask.h"
#include "base/result.h"

namespace tw::sdk {

inline constexpr std::uint16_t kDefaultGatewayPort = 18789;

// `gateway.port` when it is an integer from 0 to 65535; 18789 otherwise and on
// any read error. Never fails.
std::uint16_t get_gateway_port();
Status set_gateway_port(std::uint16_t port);

// Writes `gateway.mode` = `mode` unless it already holds a string.
Status ensure_gateway_mode(std::string_view mode);
// Writes `gateway.controlUi.dangerouslyDisableDeviceAuth` = true unless it is true.
Status ensure_local_device_auto_approve();
// The stored `gateway.auth.token` when it is a string with non-blank text,
// else a new random UUID (version 4) written there.
Result<std::string> ensure_gateway_token();
// The stored token, also when empty. Errors: the reader's, or
// "Gateway token not found in config".
Result<std::string> read_gateway_token();

// The secrets of the configuration that output shown to the user must never
// carry: the Gateway token as stored in tidewick.json (and trimmed). Empty
// when there is none or the document cannot be read.
mask::SecretSet platform_secrets();

// A random UUID version 4 in its 36-character lower-case text form.
Result<std::string> new_uuid_v4();

}  // namespace tw::sdk
