#include "platform/host/detached_process.h"
#include "platform/host/terminal.h"

namespace tw::host {

namespace {

// Runs the command given as $1, then hands the window to the user's shell,
// the counterpart of a console that stays open after its command.
constexpr const char* kKeepOpen = "/bin/sh -c \"$1\"; exec \"${SHELL:-/bin/sh}\"";

std::optional<std::string> env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return std::nullopt;
}

std::vector<std::string> command_words(const std::string& command) {
  return {"/bin/sh", "-c", kKeepOpen, "sh", command};
}

}  // namespace

std::vector<TerminalLaunch> terminal_launches(const TerminalRequest& r) {
  // Appends the command after the emulator's own option for it, when there is one.
  auto add_command = [&](TerminalLaunch& l, const char* option) {
    if (!r.command) return;
    l.args.push_back(option);
    for (auto& w : command_words(*r.command))
      l.args.push_back(std::move(w));
  };
  std::vector<TerminalLaunch> out;
  auto with_e = [&](std::string program) {
    TerminalLaunch l{std::move(program), {}};
    add_command(l, "-e");
    out.push_back(std::move(l));
  };
  if (auto t = env_value(r.env, "TERMINAL"); t && !t->empty()) with_e(*t);
  with_e("x-terminal-emulator");

  // gnome-terminal hands the window to a server, which does not inherit our
  // working folder: it is passed as an option.
  TerminalLaunch gnome{"gnome-terminal", {"--working-directory=" + r.cwd.string()}};
  add_command(gnome, "--");
  out.push_back(std::move(gnome));

  TerminalLaunch konsole{"konsole", {"--workdir", r.cwd.string()}};
  add_command(konsole, "-e");
  out.push_back(std::move(konsole));
  with_e("xterm");
  return out;
}

Status open_terminal(const TerminalRequest& request) {
  std::string tried;
  std::string last_error;
  for (const auto& launch : terminal_launches(request)) {
    SpawnRequest spawn;
    spawn.program = launch.program;
    spawn.args = launch.args;
    spawn.env = request.env;
    spawn.cwd = request.cwd;
    auto started = spawn_detached(spawn);
    if (started) return {};
    if (!tried.empty()) tried += ", ";
    tried += launch.program;
    last_error = started.error();
  }
  return err("未找到可用的终端程序 (已尝试: " + tried + "): " + last_error);
}

}  // namespace tw::host
