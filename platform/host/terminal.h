#pragma once
// A visible terminal window of the desktop, started detached: $TERMINAL,
// then x-terminal-emulator, gnome-terminal, konsole and xterm, the first that
// can be started. With a command, the command runs in it through /bin/sh and
// the user's shell takes over when it ends, so the window stays open.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tw::host {

struct TerminalRequest {
  std::vector<std::string> env;  // every "NAME=value" the terminal receives
  std::filesystem::path cwd;
  std::optional<std::string> command;  // a shell command line, run as typed
};

// One way of starting a terminal: the program and its arguments.
struct TerminalLaunch {
  std::string program;
  std::vector<std::string> args;
};

// The launches to try, in order: $TERMINAL of `env` (when set and not empty),
// then the fixed list. Exposed for tests.
std::vector<TerminalLaunch> terminal_launches(const TerminalRequest& request);

// Starts the first launch that can be started; the terminal is not waited
// for. Error: the last start error, naming the programs tried.
Status open_terminal(const TerminalRequest& request);

}  // namespace tw::host
