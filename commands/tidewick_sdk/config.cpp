#include "commands/tidewick_sdk/config.h"

#include <mutex>
#include <string>

#include "base/json_strict.h"
#include "base/text.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

// Every read-modify-write of the document in this process holds it, and the
// file lock beside the document (host::FileLock) for other processes, so two
// edits (a Gateway start and a provider change, or two instances of the
// program) never lose one another.
std::mutex& config_mutex() {
  static std::mutex m;
  return m;
}

// Reading that tells a missing file (an edit may start from nothing) from a
// broken one (an edit must leave it alone).
struct Loaded {
  bool missing = false;
  std::string error_text;  // the reader's error for a missing file
  json::Value doc;
};

Result<Loaded> load(const fs::path& path) {
  auto bytes = host::read_file(path);
  if (!bytes) {
    if (bytes.error().not_found) {
      Loaded l;
      l.missing = true;
      l.error_text = "Failed to read " + path.string() + ": " + bytes.error().text;
      return l;
    }
    return err("Failed to read " + path.string() + ": " + bytes.error().text);
  }
  if (!text::is_valid_utf8(*bytes))
    return err("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
  auto node = json::parse_strict(*bytes);
  if (!node) return err("Failed to parse " + path.string() + ": " + node.error().to_string());
  Loaded l;
  l.doc = json::to_value(*node);
  return l;
}

// The folder exists (0700) once this succeeds; the lock file lives in it.
Status make_config_dir(const fs::path& dir) {
  if (auto made = host::make_private_directories(dir); !made)
    return err("Failed to create config directory: " + made.error().text);
  return {};
}

Status lock_error(const fs::path& path, const host::FileLock& lock) {
  if (!lock.error()) return {};
  return err("Failed to lock " + path.string() + ": " + *lock.error());
}

// The document holds the Gateway token and often API keys: private to the user.
Status write_locked(const fs::path& path, const json::Value& doc) {
  if (auto w = host::write_private_file_atomic(path, json::to_pretty(doc)); !w)
    return err("Failed to write " + path.string() + ": " + w.error());
  return {};
}

std::string dotted(std::initializer_list<std::string_view> keys) {
  std::string s;
  for (auto k : keys) {
    if (!s.empty()) s += '.';
    s += k;
  }
  return s;
}

}  // namespace

Result<fs::path> platform_config_dir() {
  auto home = host::home_folder();  // a relative or empty HOME is no home
  if (!home) return err("Failed to get HOME directory");
  return *home / kConfigDirName;
}

Result<json::Value> read_platform_config() {
  auto dir = platform_config_dir();
  if (!dir) return err(dir.error());
  auto loaded = load(*dir / kConfigFileName);
  if (!loaded) return err(loaded.error());
  if (loaded->missing) return err(loaded->error_text);
  return std::move(loaded->doc);
}

Status write_platform_config(const json::Value& doc) {
  auto dir = platform_config_dir();
  if (!dir) return err(dir.error());
  fs::path path = *dir / kConfigFileName;
  std::lock_guard lock(config_mutex());
  if (auto made = make_config_dir(*dir); !made) return made;
  host::FileLock file_lock(path);
  if (auto locked = lock_error(path, file_lock); !locked) return locked;
  return write_locked(path, doc);
}

Status edit_platform_config(const std::function<Result<bool>(json::Value& doc)>& edit) {
  auto dir = platform_config_dir();
  if (!dir) return err(dir.error());
  fs::path path = *dir / kConfigFileName;
  std::lock_guard lock(config_mutex());
  if (auto made = make_config_dir(*dir); !made) return made;
  host::FileLock file_lock(path);
  if (auto locked = lock_error(path, file_lock); !locked) return locked;
  auto loaded = load(path);
  if (!loaded) return err(loaded.error());
  json::Value doc =
      loaded->missing || loaded->doc.is_null() ? json::Value::object() : std::move(loaded->doc);
  auto changed = edit(doc);
  if (!changed) return err(changed.error());
  if (!*changed) return {};
  return write_locked(path, doc);
}

Status edit_existing_platform_config(const std::function<Result<bool>(json::Value& doc)>& edit) {
  if (auto doc = read_platform_config(); !doc) return err(doc.error());
  return edit_platform_config(edit);
}

const json::Value* member(const json::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(std::string(key));
  return it == object->end() ? nullptr : &*it;
}

json::Value* member(json::Value* object, std::string_view key) {
  return const_cast<json::Value*>(member(static_cast<const json::Value*>(object), key));
}

const json::Value* find_key_path(const json::Value& doc,
                                 std::initializer_list<std::string_view> keys) {
  const json::Value* cur = &doc;
  for (auto k : keys) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(std::string(k));
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur->is_null() ? nullptr : cur;
}

Status set_key_path(json::Value& doc, std::initializer_list<std::string_view> keys,
                    json::Value value) {
  if (keys.size() == 0) return err("Cannot set an empty key path");
  // Check the whole way first, so a failed edit changes nothing.
  const json::Value* cur = &doc;
  std::string walked;
  std::size_t i = 0;
  for (auto k : keys) {
    if (cur != nullptr && !cur->is_null() && !cur->is_object())
      return err("Cannot set " + dotted(keys) + ": " +
                 (walked.empty() ? std::string("the document root") : walked) +
                 " is not an object");
    if (++i == keys.size()) break;
    if (cur != nullptr && cur->is_object()) {
      auto it = cur->find(std::string(k));
      cur = it == cur->end() ? nullptr : &*it;
    } else {
      cur = nullptr;
    }
    walked += walked.empty() ? std::string(k) : "." + std::string(k);
  }
  json::Value* node = &doc;
  i = 0;
  for (auto k : keys) {
    if (node->is_null()) *node = json::Value::object();
    if (++i == keys.size()) {
      (*node)[std::string(k)] = std::move(value);
      break;
    }
    node = &(*node)[std::string(k)];
  }
  return {};
}

}  // namespace tw::sdk
