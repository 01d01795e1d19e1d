#pragma once
// The program's own two preferences, kept in ~/.tidewick/app_settings.json.
// Nothing is cached: every read goes to the file, every change rewrites it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/json.h"
#include "base/result.h"

namespace tw::app {

struct AppSettings {
  bool close_to_tray = true;
  bool news_push_enabled = true;
};

void to_json(json::Record& j, const AppSettings& s);

Result<std::filesystem::path> app_settings_path();
// Accepts the object form (missing keys take defaults, other keys ignored) and
// the array form of at most two booleans; anything else fails with the reader's
// description ("... at line N column M").
Result<AppSettings> parse_app_settings(std::string_view text);
// Two-space indented object, no final line feed.
std::string serialize_app_settings(const AppSettings& s);

// Never fails: every problem gives the defaults (and a warning where it matters).
AppSettings load_app_settings();
Status set_app_setting(const std::string& key, bool value);

void register_settings_commands(cmd::CommandTable& table);

}  // namespace tw::app
