/*
 * Stores the chosen install folder in a small JSON record and derives the tools folder from it.
 * write_install_path creates the configuration folder and replaces the record, and
 * read_install_path reads it back, turning each failure into nullopt. get_tools_dir reads the
 * record on each call, so a newly written path takes effect at the next lookup.
 */
#include "commands/tidewick_sdk/install_config.h"

#include <system_error>

#include "base/json.h"
#include "base/json_strict.h"
#include "base/text.h"
#include "commands/tidewick_sdk/config.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kToolsDirName = "tools";

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // follows links
}

}  // namespace

std::optional<std::string> read_install_path() {
  auto dir = platform_config_dir();
  if (!dir) return std::nullopt;
  auto bytes = host::read_file(*dir / kInstallConfigFileName);
  // Bytes that are not valid UTF-8 are refused before parsing, so the returned path is valid text.
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto node = json::parse_strict(*bytes);
  if (!node) return std::nullopt;
  // Members are looked up only in an object; a record whose top level is, say, an array counts as
  // having no path.
  const json::Node* path =
      node->kind == json::Node::Kind::Object ? node->find("install_path") : nullptr;
  if (path == nullptr || path->kind != json::Node::Kind::String) return std::nullopt;
  return path->text;
}

Status write_install_path(std::string_view path) {
  auto dir = platform_config_dir();
  if (!dir) return err(dir.error());
  // The folder must exist before the record can be written into it, as on a first run.
  if (auto made = host::make_private_directories(*dir); !made)
    return err("Failed to create config directory: " + made.error().text);
  json::Value record = json::Value::object();
  record["install_path"] = std::string(path);
  if (auto w =
          host::write_private_file_atomic(*dir / kInstallConfigFileName, json::to_pretty(record));
      !w)
    return err("Failed to write config: " + w.error());
  return {};
}

std::optional<fs::path> get_tools_dir() {
  if (auto install = read_install_path()) {
    fs::path tools = fs::path(*install) / kToolsDirName;
    // A recorded path without a tools folder does not end the search; the default place is tried
    // next.
    if (is_folder(tools)) return tools;
  }
  auto home = host::home_folder();
  if (!home) return std::nullopt;
  fs::path fallback = *home / kDefaultInstallDirName / kToolsDirName;
  if (is_folder(fallback)) return fallback;
  return std::nullopt;
}

}  // namespace tw::sdk
