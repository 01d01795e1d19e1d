#pragma once
// The update-information service: asks whether a newer version of this
// program is published. The request and the reply travel encrypted
// (vinfo_cipher.h); the reply goes back to the page as JSON.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/log.h"
#include "commands/upgrade/update_error.h"

namespace tw::commands::upgrade {

inline constexpr log::Target kVinfoLog{"tidewick_app_lib::commands::vinfo"};

struct VinfoRequest {
  std::string s;        // product key
  std::string v;        // this program's version
  std::uint32_t a = 0;  // application id
  std::uint32_t u = 0;  // distribution-channel id
  std::string p;        // machine identifier
  std::string lang;
};

// Compact JSON, keys s, v, a, u, p, lang in that order.
std::string to_json_text(const VinfoRequest& request);

struct VinfoData {
  std::string version_number;
  std::string version_description;
  std::string pubdate;
  std::string download_url;
  std::string download_silent_url;
  std::optional<std::uint64_t> file_size;
  std::int32_t available = 0;
  std::optional<std::string> md5;
};

struct VinfoRawResponse {
  std::int32_t status = 0;
  std::optional<VinfoData> data;
};
// Every key written, in the reply's order; `data` null when there is none.
void to_json(json::Record& j, const VinfoData& d);
void to_json(json::Record& j, const VinfoRawResponse& r);

// The decrypted reply: `status` required, every key of `data` optional but of
// its exact type, unknown keys skipped, a repeated key refused, one value only.
UpdateResult<VinfoRawResponse> parse_vinfo_response(std::string_view text);

// Where the service is and the key shared with it. Both are build settings;
// tests point them at a local fake and shorten the time limit.
struct VinfoEndpoint {
  std::string url;
  std::string key;
  std::chrono::milliseconds timeout{15000};
};

// The build's endpoint (config/edition.h).
VinfoEndpoint configured_vinfo_endpoint();

// check_update_vinfo. A missing address, or a key that is not 16 ASCII
// characters, fails as not configured before anything is sent.
UpdateResult<VinfoRawResponse> check_update_vinfo(const VinfoRequest& request,
                                                  const VinfoEndpoint& endpoint);

}  // namespace tw::commands::upgrade
