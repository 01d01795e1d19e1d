#pragma once
// The stored token: `token_service.json` in the program's data folder holds
// the gateway key and the ids that belong to it, so that they survive a
// restart. Every writer reads the record, changes it and writes it back whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::commands::token {

inline constexpr std::string_view kTokenFileName = "token_service.json";

struct TokenStorage {
  std::optional<std::string> newapi_token;  // the gateway key
  std::optional<std::int64_t> member_id;    // the account service's member id
  std::optional<std::int64_t> user_id;      // the gateway's user id
};

// The written form: newapi_token, member_id, user_id in this order, unset
// fields as null, indented by two spaces, no final line feed.
std::string token_storage_text(const TokenStorage& record);
// The read form: an object whose three keys may be missing or null; other
// keys are ignored. A wrong type, one of the three keys given twice, or text
// that is not JSON gives nullopt.
std::optional<TokenStorage> parse_token_storage(std::string_view text);

// <data folder>/token_service.json; creates the data folder (0700) when it is
// missing. Errors: "无法获取应用数据目录: …", "无法创建数据目录: …".
Result<std::filesystem::path> token_storage_path();

// The stored record; every failure (no folder, no file, unreadable, not
// valid) gives the empty record. Logs nothing.
TokenStorage load_token_storage();

// Replaces the file whole, atomically; a new file is private to the user
// (0600). Errors: the path's, "写入 Token 文件失败: …".
Status save_token_storage(const TokenStorage& record);

// The stored gateway key when it is set and not empty; else the service
// error TOKEN_NOT_FOUND "未找到 New API Token，请先购买套餐".
Result<std::string> stored_newapi_token();

}  // namespace tw::commands::token
