/*
 * Turns the settings file into an AppSettings value and back, and offers both directions to the
 * page as commands. Loading finds the path, reads the bytes and parses them, and a failure in one
 * of these steps ends in the default values. A change loads the current values, alters one and
 * replaces the file. Parsing and serialising work on text alone and touch no disk.
 */
#include "app/app_settings.h"

#include <fmt/format.h>

#include <cerrno>

#include "base/json_strict.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"

namespace tw::app {

namespace fs = std::filesystem;

namespace {

constexpr log::Target kLog{"tidewick_app_lib::commands::app_settings"};
constexpr std::string_view kCloseToTray = "close_to_tray";
constexpr std::string_view kNewsPush = "news_push_enabled";

std::string at(std::string description, json::Position p) {
  return json::ParseError{std::move(description), p}.to_string();
}

// Nothing is converted: 0, 1 or "true" is refused, with the position where the value ends.
Result<bool> read_bool(const json::Node& n) {
  if (n.kind != json::Node::Kind::Bool) return err(at(json::invalid_type(n, "a boolean"), n.end));
  return n.boolean;
}

}  // namespace

void to_json(json::Record& j, const AppSettings& s) {
  j = json::Record::object();
  j[std::string(kCloseToTray)] = s.close_to_tray;
  j[std::string(kNewsPush)] = s.news_push_enabled;
}

Result<fs::path> app_settings_path() {
  auto home = host::home_folder();  // a relative or empty HOME is no home
  if (!home) return err("无法获取用户目录");
  return *home / ".tidewick" / "app_settings.json";
}

Result<AppSettings> parse_app_settings(std::string_view text) {
  // Checked before the parser runs, so bad bytes get this message and not a syntax error.
  if (!text::is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  auto parsed = json::parse_strict(text);
  if (!parsed) return err(parsed.error().to_string());
  const json::Node& root = parsed.value();
  AppSettings s;
  if (root.kind == json::Node::Kind::Array) {
    // The length is checked before the elements, so [1, 2, 3] reports the third item and not the
    // wrong type of the first.
    if (root.items.size() > 2) return err(at("trailing characters", root.items[2].begin));
    bool* fields[] = {&s.close_to_tray, &s.news_push_enabled};
    // The index picks the field: [false] turns close_to_tray off and leaves news_push_enabled at
    // true, and [] gives both defaults.
    for (std::size_t i = 0; i < root.items.size(); ++i) {
      auto b = read_bool(root.items[i]);
      if (!b) return err(b.error());
      *fields[i] = b.value();
    }
    return s;
  }
  if (root.kind != json::Node::Kind::Object)
    return err(at(json::invalid_type(root, "struct AppSettings"), root.end));
  bool seen_close = false, seen_news = false;
  for (std::size_t i = 0; i < root.members.size(); ++i) {
    const auto& [key, value] = root.members[i];
    bool* field = key == kCloseToTray ? &s.close_to_tray
                  : key == kNewsPush  ? &s.news_push_enabled
                                      : nullptr;
    bool* seen = key == kCloseToTray ? &seen_close : key == kNewsPush ? &seen_news : nullptr;
    // Unknown keys leave here, so the duplicate and type checks below do not apply to them.
    if (field == nullptr) continue;
    // Tested before the value is read: a repeated key is refused even when both values agree.
    if (*seen) return err(at(fmt::format("duplicate field `{}`", key), root.key_ends[i]));
    *seen = true;
    auto b = read_bool(value);
    if (!b) return err(b.error());
    *field = b.value();
  }
  return s;
}

std::string serialize_app_settings(const AppSettings& s) {
  // The conversion goes through to_json above, which writes both keys even when they hold their
  // defaults.
  json::Record j = s;
  return json::to_pretty(j);
}

AppSettings load_app_settings() {
  auto path = app_settings_path();
  if (!path) {
    kLog.warn("[app_settings] 获取设置文件路径失败: {}", path.error());
    return {};
  }
  // Read on the main thread: a FIFO or a huge file in its place is refused,
  // never waited on.
  auto bytes = host::read_file(path.value());
  if (!bytes) {
    // No file, or a path component that is not a folder (ENOTDIR), counts as settings never saved:
    // defaults without a warning.
    if (bytes.error().not_found || bytes.error().code == ENOTDIR) return {};
    kLog.warn("[app_settings] 读取设置文件失败: {}", bytes.error().text);
    return {};
  }
  auto parsed = parse_app_settings(bytes.value());
  if (!parsed) {
    kLog.warn("[app_settings] 设置文件解析失败，使用默认值: {}", parsed.error());
    return {};
  }
  return parsed.value();
}

Status set_app_setting(const std::string& key, bool value) {
  kLog.info("[app_settings] set_app_setting: {}={}", key, value ? "true" : "false");
  // The file is rewritten whole, so the setting that does not change has to be read first. An
  // unknown key returns below before a folder or file is touched.
  AppSettings s = load_app_settings();
  if (key == kCloseToTray)
    s.close_to_tray = value;
  else if (key == kNewsPush)
    s.news_push_enabled = value;
  else
    return err("未知的设置项: " + key);
  auto path = app_settings_path();
  if (!path) return err(path.error());
  if (auto made = host::make_private_directories(path.value().parent_path()); !made)
    return err("创建配置目录失败: " + made.error().text);
  // Atomic replacement: a crash never leaves a half-written settings file.
  if (auto w = host::write_private_file_atomic(path.value(), serialize_app_settings(s)); !w)
    return err("写入设置文件失败: " + w.error());
  return {};
}

void register_settings_commands(cmd::CommandTable& table) {
  using cmd::Arg;
  using cmd::Mode;
  // Both commands touch the file, hence add_blocking: given a runtime, dispatch posts them to the
  // synchronous lane instead of running them on the calling thread.
  table.add_blocking("get_app_settings", Mode::Sync, [] { return load_app_settings(); });
  table.add_blocking("set_app_setting", Mode::Sync, &set_app_setting, Arg<std::string>("key"),
                     Arg<bool>("value"));
}

}  // namespace tw::app
