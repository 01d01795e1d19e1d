#pragma once
// Visible terminal windows whose PATH starts with the command shim's folder,
// so that the platform's CLI can be typed (or is already running) in them.
#include <string>

#include "base/result.h"

namespace tw::sdk {

// Opens a terminal with PATH = `path_env` in the installation folder (the
// folder above the tools folder), or in `dir` when there is none.
// Error: "无法打开命令行窗口: <cause>".
Status open_terminal_window(const std::string& path_env, const std::string& dir);

// The same, with `command` (a shell command line) running in it; the window
// stays open after it ends.
Status open_terminal_window_with_command(const std::string& path_env, const std::string& dir,
                                         const std::string& command);

// Runs `command` in a terminal whose PATH starts with the shim folder
// (writing the shim first when it is missing; an existing one is kept).
// Errors: "找不到安装目录，请确认 Tidewick 已完成部署", or the terminal's error.
Status launch_terminal_with_command(const std::string& command);

// The same terminal without a command: the user's shell, ready for `tidewick`.
Status launch_terminal();

}  // namespace tw::sdk
