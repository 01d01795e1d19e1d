/*
 * Switches start at login on by writing a desktop entry and off by deleting it. The object holds
 * only its constructor's values: the path and the text are worked out anew on each call, and
 * whether the entry is enabled is read from the file system, so a file removed by other means
 * counts as disabled.
 */
#include "platform/shell/autostart.h"

#include <system_error>

#include "platform/host/atomic_file.h"

namespace tw::shell {

namespace {
// An empty argument is not plain: it has to be quoted as "", or it would vanish from the Exec
// line.
bool plain(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::string desktop_exec_arg(const std::string& arg) {
  if (plain(arg)) return arg;
  // Inside double quotes, ", `, $ and \ take a backslash; then every
  // backslash is doubled for the file's string syntax, and % is doubled as
  // the field-code escape.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second pass must run over the finished first one, so that the backslashes added there are
  // doubled too: a$b becomes "a\$b" and then "a\\$b", and a single backslash in the argument ends
  // up as four.
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

AutostartEntry::AutostartEntry(std::filesystem::path config_dir, std::string identifier,
                               std::string name, std::filesystem::path program,
                               std::vector<std::string> args)
    : config_dir_(std::move(config_dir)),
      identifier_(std::move(identifier)),
      name_(std::move(name)),
      program_(std::move(program)),
      args_(std::move(args)) {}

std::filesystem::path AutostartEntry::path() const {
  return config_dir_ / "autostart" / (identifier_ + ".desktop");
}

std::string AutostartEntry::contents() const {
  std::string exec = desktop_exec_arg(program_.string());
  for (const auto& a : args_)
    exec += " " + desktop_exec_arg(a);
  return "[Desktop Entry]\nType=Application\nName=" + name_ + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Status AutostartEntry::enable() const {
  std::error_code ec;
  // An existing folder is no error here, so enabling again simply replaces the entry.
  std::filesystem::create_directories(path().parent_path(), ec);
  if (ec) return err("cannot create " + path().parent_path().string() + ": " + ec.message());
  if (auto w = host::write_file_atomic(path(), contents()); !w)
    return err("cannot write " + path().string() + ": " + w.error());
  return {};
}

Status AutostartEntry::disable() const {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so disabling twice succeeds.
  std::filesystem::remove(path(), ec);
  if (ec) return err("cannot remove " + path().string() + ": " + ec.message());
  return {};
}

bool AutostartEntry::is_enabled() const {
  std::error_code ec;
  // The error is dropped on purpose of the bool result: a path that cannot be examined reads as
  // not enabled.
  return std::filesystem::is_regular_file(path(), ec);
}

}  // namespace tw::shell
