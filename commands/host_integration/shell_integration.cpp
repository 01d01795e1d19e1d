/*
 * Switches the command-line integration on or off for the user, reports its state and registers
 * the terminal commands. Switching on writes the shim and then adds its folder to the user's
 * `Path`; switching off deletes the shim and then takes the folder out of the list. Switching and
 * status both ask sdk::resolve_cli_bin_dir for the folder at each call and keep no state of their
 * own. The first step that fails ends a switch, and what was done before it stays done.
 */
#include "commands/host_integration/shell_integration.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/deploy_log.h"
#include "base/text.h"
#include "commands/deploy/path_env.h"
#include "commands/tidewick_sdk/command_shim.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/terminal.h"

namespace tw::commands::host_integration {

namespace fs = std::filesystem;

namespace {

// The registration writes the canonical form of the folder; an entry in the
// form the folder was resolved in names it as well.
bool names_dir(std::string_view entry, const std::string& dir, const host::HostProfile& profile) {
  return deploy::same_path_entry(entry, deploy::registered_dir_form(dir), profile) ||
         deploy::same_path_entry(entry, dir, profile);
}

// Adding, removing and the status check all take the folder's text from here, so that they compare
// the same spelling.
std::string folder_text(const fs::path& p) {
  return text::lossy_utf8(p.string());
}

}  // namespace

void to_json(json::Record& j, const ShellIntegrationStatus& s) {
  j = json::Record::object();
  j["path_registered"] = s.path_registered;
  j["shim_exists"] = s.shim_exists;
}

bool is_dir_in_user_path(const host::RegistryStore& store, const std::string& dir,
                         const host::HostProfile& profile) {
  auto value = store.get(deploy::kUserEnvironmentKey, deploy::kUserPathValue);
  // A list that cannot be read, is missing or is not text counts as not naming the folder; the
  // caller gets no error.
  if (!value.ok() || !value.value() || !value.value()->is_string()) return false;
  for (auto entry : deploy::split_path_entries(value.value()->text, profile))
    if (names_dir(entry, dir, profile)) return true;
  return false;
}

Status remove_dir_from_user_path(EventSink& events, host::RegistryStore& store,
                                 const std::string& dir, const host::HostProfile& profile) {
  auto updated = deploy::update_user_path(
      store,
      [&](const std::optional<host::RegValue>& current) -> Result<std::optional<host::RegValue>> {
        // With no list yet, an empty REG_SZ value is written and the removal goes on to succeed.
        if (!current) return std::optional<host::RegValue>(host::RegValue::sz(""));
        // A list we cannot read as text is left as it is rather than emptied.
        if (!current->is_string())
          return err(std::string("unexpected value type ") +
                     std::string(host::reg_type_name(current->type)));
        std::string kept = deploy::filter_path_entries(
            current->text,
            [&](std::string_view entry) {
              // True keeps the entry. Entries whose compared form is empty are dropped along with
              // every one that names the folder: of A, an empty entry, the folder and B, only A
              // and B stay. The clean-up's own filter differs here, as it keeps empty entries.
              return !deploy::path_entry_form(entry, profile).empty() &&
                     !names_dir(entry, dir, profile);
            },
            profile);
        host::RegValue next = *current;  // keeps REG_EXPAND_SZ as it was
        next.text = std::move(kept);
        return std::optional<host::RegValue>(std::move(next));
      },
      profile);
  if (!updated) {
    using Stage = host::RegistryStore::UpdateError::Stage;
    const auto& e = updated.error();
    // Only a store that could not be opened gets this text; a failure at another stage is reported
    // as a failed clean-up of the list.
    if (e.stage == Stage::Open) return err("打开注册表失败: " + e.text);
    return err("清理 PATH 注册表失败: " + e.text);
  }
  // Sent after each successful update, also when no entry named the folder.
  emit_deploy_log_i18n(events, "✅ 已从系统 PATH 中移除", "shell.path_removed");
  return {};
}

Status setup_shell_integration(EventSink& events, bool enable) {
  auto bin = sdk::resolve_cli_bin_dir();
  if (!bin) return err(std::string(sdk::kNoCliBinDirError));
  // Both names refer into `bin`, which therefore has to live until the end of the function.
  const auto& [folder, node_is_local] = *bin;

  if (enable) {
    // The shim comes first, so that a failure to write it leaves `Path` untouched.
    if (auto written = sdk::write_cli_shim(folder, node_is_local); !written) return written;
    emit_deploy_log_i18n(events, "✅ 已生成 tidewick 启动脚本", "shell.shim_created");
    auto added = deploy::ensure_dir_in_user_path(events, folder_text(folder));
    if (!added) return err("PATH 注册失败: " + added.error());
    return {};
  }

  // When the shim cannot be removed, the call ends here and the folder keeps its place in `Path`.
  if (auto removed = sdk::remove_cli_shim(folder); !removed) return removed;
  emit_deploy_log_i18n(events, "✅ 已删除 tidewick 启动脚本", "shell.shim_removed");
  auto store = host::RegistryStore::open(host::Hive::CurrentUser);
  if (!store) return err("打开注册表失败: " + store.error());
  return remove_dir_from_user_path(events, store.value(), folder_text(folder));
}

ShellIntegrationStatus get_shell_integration_status() {
  ShellIntegrationStatus status;
  auto bin = sdk::resolve_cli_bin_dir();
  // Having no folder is an error for the switch but not for this query, which returns the status
  // as it was constructed.
  if (!bin) return status;
  const fs::path& folder = bin->first;
  if (auto store = host::RegistryStore::open(host::Hive::CurrentUser))
    status.path_registered = is_dir_in_user_path(store.value(), folder_text(folder));
  std::error_code ec;
  // With the error code passed in, a folder that cannot be examined counts as having no shim
  // instead of throwing. This check is made even if the registry did not open.
  status.shim_exists = fs::exists(folder / sdk::shim_file_name(), ec);
  return status;
}

void register_shell_integration_commands(cmd::CommandTable& table) {
  // The application handle is passed on as the event sink, so the progress messages of a switch go
  // out through it.
  table.add(
      "setup_shell_integration", cmd::Mode::Async,
      [](AppHandle& app, bool enable) { return setup_shell_integration(app, enable); }, cmd::App{},
      cmd::Arg<bool>("enable"));
  table.add("get_shell_integration_status", cmd::Mode::Async, get_shell_integration_status);
  table.add("open_terminal", cmd::Mode::Async, [] { return sdk::launch_terminal(); });
  table.add(
      "open_terminal_with_command", cmd::Mode::Async,
      [](const std::string& command) { return sdk::launch_terminal_with_command(command); },
      cmd::Arg<std::string>("command"));
}

}  // namespace tw::commands::host_integration
