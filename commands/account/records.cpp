/*
 * Translates between the account service's JSON replies and the program's records, in both
 * directions. Decoding runs through one template that reads the envelope and passes its `data`
 * node to the reader of the wanted record. Each reader is a table that ties a key to the member it
 * fills. Encoding builds a fresh object for the page, key by key.
 */
#include "commands/account/records.h"

#include <array>

#include "base/json_record.h"

namespace tw::commands::account {

namespace {

using json::Field;
using json::into;
using json::Node;
using json::ParseError;

// Accepts null as "no value". The `true` beside it in a field table is what lets the key be absent
// as well.
auto optional_text(std::optional<std::string>& out) {
  return into(out, json::optional_of<std::string>(json::read_string));
}

std::optional<ParseError> read_base_info(const Node& n, UserBaseInfo& r) {
  std::array fields{
      Field{"member_id", false, into(r.member_id, json::read_i64)},
      Field{"username", false, into(r.username, json::read_string)},
      Field{"usericon", true, optional_text(r.usericon)},
      Field{"login_way", false, into(r.login_way, json::read_i32)},
  };
  return json::read_record(n, "UserBaseInfo", fields);
}

std::optional<ParseError> read_device(const Node& n, DeviceInfo& r) {
  std::array fields{
      Field{"device_id", false, into(r.device_id, json::read_i64)},
      Field{"member_id", false, into(r.member_id, json::read_i64)},
      Field{"username", false, into(r.username, json::read_string)},
      Field{"usericon", true, optional_text(r.usericon)},
      Field{"login_way", false, into(r.login_way, json::read_i32)},
      Field{"user_token", false, into(r.user_token, json::read_string)},
  };
  return json::read_record(n, "DeviceInfo", fields);
}

// `T` can't be deduced from the arguments, so callers name it, while the type of the record's
// reader is deduced.
template <typename T, typename ReadData>
Result<ApiResponse<T>> decode_reply(std::string_view body, ReadData read_data) {
  ApiResponse<T> reply;
  auto read = [&](const Node& n) {
    std::array fields{
        Field{"result", false, into(reply.result, json::read_i32)},
        Field{"message", true, optional_text(reply.message)},
        Field{"data", true,
              [&](const Node& d) {
                // The record must exist before its reader runs, since the reader binds its fields
                // to the members by reference.
                reply.data.emplace();
                return read_data(d, *reply.data);
              }},
        // Read for its form only; nothing here uses it.
        Field{"custom_description", true, [](const Node&) { return std::optional<ParseError>(); }},
    };
    return json::read_record(n, "ApiResponse", fields);
  };
  // A problem inside `data` comes back through the envelope's reader, so this one check covers
  // both levels, and a half-filled reply is dropped.
  if (auto decoded = json::decode_document(body, read); !decoded) return err(decoded.error());
  return reply;
}

// Keeps the key present with null, so the page sees the same keys whether or not there is a value.
json::Record text_or_null(const std::optional<std::string>& v) {
  return v ? json::Record(*v) : json::Record(nullptr);
}

}  // namespace

Result<ApiResponse<UserBaseInfo>> decode_base_info_reply(std::string_view body) {
  return decode_reply<UserBaseInfo>(body, read_base_info);
}

Result<ApiResponse<DeviceInfo>> decode_device_reply(std::string_view body) {
  return decode_reply<DeviceInfo>(body, read_device);
}

void to_json(json::Record& j, const UserBaseInfo& r) {
  // Discards whatever `j` held before.
  j = json::Record::object();
  j["member_id"] = r.member_id;
  j["username"] = r.username;
  j["usericon"] = text_or_null(r.usericon);
  j["login_way"] = r.login_way;
}

void to_json(json::Record& j, const DeviceInfo& r) {
  j = json::Record::object();
  j["device_id"] = r.device_id;
  j["member_id"] = r.member_id;
  j["username"] = r.username;
  j["usericon"] = text_or_null(r.usericon);
  j["login_way"] = r.login_way;
  j["user_token"] = r.user_token;
}

}  // namespace tw::commands::account
