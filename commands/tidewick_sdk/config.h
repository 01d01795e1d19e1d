#pragma once
// The platform's configuration document `tidewick.json` in the per-user
// folder `.tidewick`: one reader, one writer and a read-modify-write that
// every module editing the document goes through. The document is a generic
// JSON value (object keys in ascending byte order); entries TidewickTool does
// not know are kept as they are.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tw::sdk {

inline constexpr std::string_view kConfigDirName = ".tidewick";
inline constexpr std::string_view kConfigFileName = "tidewick.json";

// <home>/.tidewick (HOME, else USERPROFILE; an empty value counts as set).
// Nothing is created. Error: "Failed to get HOME directory".
Result<std::filesystem::path> platform_config_dir();

// Errors: the directory error, "Failed to read <path>: <cause>" (a missing
// file included), "Failed to parse <path>: <cause>".
Result<json::Value> read_platform_config();

// Writes the document indented by two spaces, atomically; a new file is
// private to the user (0600 in a 0700 `.tidewick`). Errors: the directory
// error, "Failed to create config directory: <cause>", "Failed to write <path>: <cause>".
Status write_platform_config(const json::Value& doc);

// One read-modify-write of the document under the process-wide lock that
// every edit takes. The edit starts from the document on disk: an empty
// object when there is no file (or its root is null). A file that exists but
// cannot be read or parsed fails the edit with the reader's error and stays
// byte-identical. `edit` answers whether it changed the document (false: no
// write) or an error (no write).
Status edit_platform_config(const std::function<Result<bool>(json::Value& doc)>& edit);

// The same edit of a document that exists: a missing or broken one fails with
// the reader's error before anything is made, neither `.tidewick` nor the lock
// file beside the document.
Status edit_existing_platform_config(const std::function<Result<bool>(json::Value& doc)>& edit);

// ---- key paths -------------------------------------------------------------

// The member `key` of `object` itself, also when it holds null; nullptr when
// `object` is nullptr, not an object, or has no such member. Chains safely:
// member(member(&doc, "a"), "b").
const json::Value* member(const json::Value* object, std::string_view key);
json::Value* member(json::Value* object, std::string_view key);

// The entry at `keys`, or nullptr when absent or null (a non-object on the
// way makes the rest absent).
const json::Value* find_key_path(const json::Value& doc,
                                 std::initializer_list<std::string_view> keys);

// Sets the entry at `keys`, creating objects for missing or null steps. A step
// (or the root) holding anything else is an error and nothing changes.
Status set_key_path(json::Value& doc, std::initializer_list<std::string_view> keys,
                    json::Value value);

}  // namespace tw::sdk
