/*
 * Opens visible terminal windows for the platform's CLI. The launch calls find the shim folder,
 * put it first on the process's PATH and see to the shim, while the open calls take PATH and
 * folder from the caller. Both ways end in one helper that fills in the terminal request.
 */
#include "commands/tidewick_sdk/terminal.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "commands/tidewick_sdk/command_shim.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/install_config.h"
#include "platform/host/environment.h"
#include "platform/host/host_profile.h"
#include "platform/host/process.h"
#include "platform/host/terminal.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

std::string working_folder(const std::string& dir) {
  // The parent must differ from the folder itself: for a root such as "/", parent_path() gives "/"
  // again, and then `dir` is used.
  if (auto tools = get_tools_dir();
      tools && tools->has_parent_path() && tools->parent_path() != *tools)
    return text::lossy_utf8(tools->parent_path().string());
  return dir;
}

Status open(const std::string& path_env, const std::string& dir,
            std::optional<std::string> command) {
  host::TerminalRequest request;
  request.env = host::environment_with_path(path_env);
  request.cwd = working_folder(dir);
  request.command = std::move(command);
  auto opened = host::open_terminal(request);
  if (!opened) return err("无法打开命令行窗口: " + opened.error());
  return {};
}

}  // namespace

Status open_terminal_window(const std::string& path_env, const std::string& dir) {
  return open(path_env, dir, std::nullopt);
}

Status open_terminal_window_with_command(const std::string& path_env, const std::string& dir,
                                         const std::string& command) {
  return open(path_env, dir, command);
}

namespace {

// The shim folder first on the terminal's PATH, and the shim written when
// it is missing (a failure only means `tidewick` resolves through the
// user's own PATH); an existing shim is never rewritten here.
Status launch(const std::optional<std::string>& command) {
  auto bin = resolve_cli_bin_dir();
  // Without this folder PATH could not be set up, so the call ends before any window opens.
  if (!bin) return err(std::string(kNoCliBinDirError));
  const auto& [folder, node_is_local] = *bin;
  const std::string folder_text = text::lossy_utf8(folder.string());
  const std::string path_env = host::search_path_with_first(
      folder_text, host::process_path().value_or(""), host::current_profile().path_list_separator);
  std::error_code ec;
  // With an error code passed, exists() answers false for a path it cannot examine instead of
  // throwing.
  if (!fs::exists(folder / shim_file_name(), ec)) (void)write_cli_shim(folder, node_is_local);
  // The shim folder doubles as the working folder when no tools folder provides one.
  return open(path_env, folder_text, command);
}

}  // namespace

Status launch_terminal_with_command(const std::string& command) {
  return launch(command);
}

Status launch_terminal() {
  return launch(std::nullopt);
}

}  // namespace tw::sdk
