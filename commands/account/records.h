#pragma once
// The account service's replies: the envelope around every answer and the
// two records the commands read and hand on to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::commands::account {

struct UserBaseInfo {
  std::int64_t member_id = 0;
  std::string username;
  std::optional<std::string> usericon;
  std::int32_t login_way = 0;
};

struct DeviceInfo {
  std::int64_t device_id = 0;
  std::int64_t member_id = 0;
  std::string username;
  std::optional<std::string> usericon;
  std::int32_t login_way = 0;
  std::string user_token;
};

// `result` 1 is success; `data` and `message` are none when absent or null.
template <typename T>
struct ApiResponse {
  std::int32_t result = 0;
  std::optional<std::string> message;
  std::optional<T> data;
};

// The envelope with its payload, or the reader's description of the first
// problem ("missing field `username` at line 1 column 80"): keys in any
// order, unknown keys skipped, a repeated key, a missing required key or a
// value of the wrong type refused at either level.
Result<ApiResponse<UserBaseInfo>> decode_base_info_reply(std::string_view body);
Result<ApiResponse<DeviceInfo>> decode_device_reply(std::string_view body);

// The page gets each record with exactly its keys, in this order.
void to_json(json::Record& j, const UserBaseInfo& r);
void to_json(json::Record& j, const DeviceInfo& r);

}  // namespace tw::commands::account
