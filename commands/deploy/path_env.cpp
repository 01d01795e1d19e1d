#include "commands/deploy/path_env.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/deploy_log.h"
#include "base/text.h"
#include "platform/host/process.h"
#include "platform/host/session_environment.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

char dir_separator(const host::HostProfile& profile) {
  return profile.os == "windows" ? '\\' : '/';
}

std::string fold_case(std::string s, const host::HostProfile& profile) {
  if (!profile.case_insensitive_paths) return s;
  return text::ascii_lower(s);
}

// Trailing separators go, but a root stays a root.
std::string without_trailing_separators(std::string s, char sep) {
  while (s.size() > 1 && s.back() == sep)
    s.pop_back();
  return s;
}

std::mutex& registration_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string path_entry_form(std::string_view entry, const host::HostProfile& profile) {
  return fold_case(
      without_trailing_separators(std::string(text::trim(entry)), dir_separator(profile)), profile);
}

bool same_path_entry(std::string_view entry, std::string_view dir,
                     const host::HostProfile& profile) {
  const std::string d =
      without_trailing_separators(fold_case(std::string(dir), profile), dir_separator(profile));
  return path_entry_form(entry, profile) == d;
}

std::vector<std::string_view> split_path_entries(std::string_view value,
                                                 const host::HostProfile& profile) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto end = value.find(profile.path_list_separator, start);
    out.push_back(value.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string filter_path_entries(std::string_view value,
                                const std::function<bool(std::string_view)>& keep,
                                const host::HostProfile& profile) {
  std::string kept;
  bool first = true;
  for (auto entry : split_path_entries(value, profile)) {
    if (!keep(entry)) continue;
    if (!first) kept += profile.path_list_separator;
    kept += entry;
    first = false;
  }
  return kept;
}

std::string registered_dir_form(const std::string& dir) {
  std::error_code ec;
  if (auto resolved = fs::canonical(fs::path(dir), ec); !ec)
    return text::lossy_utf8(resolved.string());
  return dir;
}

Result<bool, host::RegistryStore::UpdateError> update_user_path(
    host::RegistryStore& store, const host::RegistryStore::Decide& decide,
    const host::HostProfile& profile) {
  std::lock_guard serial(registration_mutex());
  std::optional<std::string> written;
  auto updated = store.update(
      kUserEnvironmentKey, kUserPathValue,
      [&](const std::optional<host::RegValue>& current) -> Result<std::optional<host::RegValue>> {
        auto next = decide(current);
        if (next.ok() && next.value()) written = next.value()->text;
        return next;
      });
  // New sessions learn of the change; running programs keep their environment.
  if (updated.ok() && updated.value() && written)
    if (auto file = host::session_environment_file())
      (void)host::publish_user_path(*file, *written, profile.path_list_separator);
  return updated;
}

Result<bool> add_to_user_path(EventSink& events, const std::string& dir, host::RegistryStore& store,
                              const host::HostProfile& profile) {
  const char list_sep = profile.path_list_separator;
  bool listed = false;
  auto updated = update_user_path(
      store,
      [&](const std::optional<host::RegValue>& current) -> Result<std::optional<host::RegValue>> {
        if (!current) return std::optional<host::RegValue>(host::RegValue::sz(dir));
        // A list we cannot read as text is never replaced by the folder alone.
        if (!current->is_string())
          return err(std::string("Failed to read registry PATH: unexpected value type ") +
                     std::string(host::reg_type_name(current->type)));
        for (auto entry : split_path_entries(current->text, profile)) {
          if (same_path_entry(entry, dir, profile)) {
            listed = true;
            return std::optional<host::RegValue>();
          }
        }
        std::string value = current->text;
        if (value.empty()) {
          value = dir;
        } else {
          while (!value.empty() && value.back() == list_sep)
            value.pop_back();
          value += list_sep + dir;
        }
        host::RegValue next = *current;  // keeps REG_EXPAND_SZ as it was
        next.text = std::move(value);
        return std::optional<host::RegValue>(std::move(next));
      },
      profile);
  if (!updated) {
    using Stage = host::RegistryStore::UpdateError::Stage;
    const auto& e = updated.error();
    if (e.stage == Stage::Open) return err("Failed to open registry HKCU\\Environment: " + e.text);
    if (e.stage == Stage::Write) return err("Failed to write registry PATH: " + e.text);
    return err(e.text);
  }
  const json::Value params{{"dir", dir}};
  if (listed) {
    emit_deploy_log_i18n(events, "PATH 中已包含 " + dir + "，无需重复添加",
                         "install.path_already_exists", params);
    return false;
  }

  // Children started from now on find the folder first.
  const std::string own = host::process_path().value_or("");
  if (fold_case(own, profile).find(fold_case(dir, profile)) == std::string::npos)
    host::set_process_path(host::search_path_with_first(dir, own, list_sep));

  emit_deploy_log_i18n(events, "已将 " + dir + " 添加到用户 PATH 环境变量 ✅", "install.path_added",
                       params);
  return true;
}

Result<bool> ensure_dir_in_user_path(EventSink& events, const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(dir), ec)) return err("Directory not found: " + dir);
  const std::string canonical = registered_dir_form(dir);
  auto store = host::RegistryStore::open(host::Hive::CurrentUser);
  if (!store) return err("Failed to open registry HKCU\\Environment: " + store.error());
  return add_to_user_path(events, canonical, store.value());
}

void register_path_env_commands(cmd::CommandTable& table) {
  table.add(
      "ensure_path_env", cmd::Mode::Async,
      [](AppHandle& app, const std::string& dir) { return ensure_dir_in_user_path(app, dir); },
      cmd::App{}, cmd::Arg<std::string>("dir"));
}

}  // namespace tw::commands::deploy
