#pragma once
// Start at login: an XDG autostart entry "<config>/autostart/<identifier>.desktop"
// whose Exec starts this program with the given arguments.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace tw::shell {

class AutostartEntry {
 public:
  AutostartEntry(std::filesystem::path config_dir, std::string identifier, std::string name,
                 std::filesystem::path program, std::vector<std::string> args);

  Status enable() const;
  Status disable() const;
  bool is_enabled() const;
  std::filesystem::path path() const;
  // The entry's text; Exec quotes the program by the desktop-entry rules.
  std::string contents() const;

 private:
  std::filesystem::path config_dir_;
  std::string identifier_;
  std::string name_;
  std::filesystem::path program_;
  std::vector<std::string> args_;
};

// Quotes one Exec argument by the desktop-entry rules (and escapes for the
// file's own string syntax).
std::string desktop_exec_arg(const std::string& arg);

}  // namespace tw::shell
