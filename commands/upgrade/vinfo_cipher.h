#pragma once
// The body format of the update-information service, the same both ways:
// UTF-8 JSON, PKCS#7 padding, AES-128 block by block (ECB) under the shared
// 16-character key, standard padded Base64.
#include <string>
#include <string_view>

#include "commands/upgrade/update_error.h"

namespace tw::commands::upgrade {

inline constexpr std::size_t kVinfoKeyLength = 16;

// `key` must hold exactly 16 bytes (the caller checks the configuration).
std::string vinfo_encrypt(std::string_view plain, std::string_view key);

// The plain text, or a decryption failure whose detail names the step.
UpdateResult<std::string> vinfo_decrypt(std::string_view base64, std::string_view key);

// Standard Base64 with exact "=" padding and zero trailing bits; anything else
// fails with a short description.
Result<std::string> base64_decode_strict(std::string_view text);

}  // namespace tw::commands::upgrade
