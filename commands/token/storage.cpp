/*
 * Converts the token record to and from JSON and keeps it in one file in the data folder. Loading
 * turns every failure into an empty record, while saving reports its failures to the caller.
 * Parsing is all or nothing: one bad known member discards the whole record, so a key is never
 * returned next to ids that could not be read.
 */
#include "commands/token/storage.h"

#include <array>

#include "base/json_strict.h"
#include "base/text.h"
#include "commands/token/service_error.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"

namespace tw::commands::token {

namespace fs = std::filesystem;

namespace {

// Writer and parser share these names; changing one makes the value in existing files an ignored
// unknown key.
constexpr std::string_view kTokenKey = "newapi_token";
constexpr std::string_view kMemberKey = "member_id";
constexpr std::string_view kUserKey = "user_id";

template <typename T>
json::Record or_null(const std::optional<T>& v) {
  return v ? json::Record(*v) : json::Record(nullptr);
}

// A member that may be missing or null; false for any other type than wanted.
bool read_text(const json::Node& n, std::optional<std::string>& out) {
  // Null counts as valid and leaves the field unset, which is how the writer stores an unset
  // field.
  if (n.kind == json::Node::Kind::Null) return true;
  if (n.kind != json::Node::Kind::String) return false;
  out = n.text;
  return true;
}

// Accepts integers that fit a signed 64-bit value; a number of another kind, such as 1.0 read as a
// float, is refused.
bool read_i64(const json::Node& n, std::optional<std::int64_t>& out) {
  switch (n.kind) {
    case json::Node::Kind::Null:
      return true;
    case json::Node::Kind::Int:
      out = n.int_value;
      return true;
    case json::Node::Kind::Uint:
      // Checked before the cast: 9223372036854775807 passes, one more is refused instead of
      // turning negative.
      if (n.uint_value > static_cast<std::uint64_t>(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(n.uint_value);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string token_storage_text(const TokenStorage& record) {
  json::Record r;
  r[std::string(kTokenKey)] = or_null(record.newapi_token);
  r[std::string(kMemberKey)] = or_null(record.member_id);
  r[std::string(kUserKey)] = or_null(record.user_id);
  return json::to_pretty(r);
}

std::optional<TokenStorage> parse_token_storage(std::string_view text) {
  auto node = json::parse_strict(text);
  if (!node || node->kind != json::Node::Kind::Object) return std::nullopt;
  TokenStorage record;
  // Counts how often each known key occurred, in the order token, member, user.
  std::array<int, 3> seen{};
  for (const auto& [key, value] : node->members) {
    bool ok = true;
    if (key == kTokenKey) {
      // The count rises before the value is read, so a second occurrence fails even when both
      // values are null.
      ok = ++seen[0] == 1 && read_text(value, record.newapi_token);
    } else if (key == kMemberKey) {
      ok = ++seen[1] == 1 && read_i64(value, record.member_id);
    } else if (key == kUserKey) {
      ok = ++seen[2] == 1 && read_i64(value, record.user_id);
    }
    if (!ok) return std::nullopt;
  }
  return record;
}

Result<fs::path> token_storage_path() {
  auto dir = host::app_data_dir();
  if (!dir) return err("无法获取应用数据目录: " + dir.error());
  // Loading comes through here as well, so even a read creates the folder.
  if (auto made = host::make_private_directories(*dir); !made)
    return err("无法创建数据目录: " + made.error().text);
  return *dir / kTokenFileName;
}

TokenStorage load_token_storage() {
  auto path = token_storage_path();
  if (!path) return {};
  auto bytes = host::read_file(*path);
  // Bytes that are not valid UTF-8 are dropped before the parser sees them.
  if (!bytes || !text::is_valid_utf8(*bytes)) return {};
  return parse_token_storage(*bytes).value_or(TokenStorage{});
}

Status save_token_storage(const TokenStorage& record) {
  auto path = token_storage_path();
  if (!path) return err(path.error());
  if (auto w = host::write_private_file_atomic(*path, token_storage_text(record)); !w)
    return err("写入 Token 文件失败: " + w.error());
  return {};
}

Result<std::string> stored_newapi_token() {
  TokenStorage record = load_token_storage();
  // The error text is already the JSON error record, so callers pass it on without wrapping it
  // again.
  if (!record.newapi_token || record.newapi_token->empty())
    return err(err_token_not_found("未找到 New API Token，请先购买套餐"));
  return std::move(*record.newapi_token);
}

}  // namespace tw::commands::token
