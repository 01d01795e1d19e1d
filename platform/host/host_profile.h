#pragma once
// The one place where the product's Windows words meet this OS: executable
// names, list separators, the platform key, the Node.js layout and the rule
// for which mount points are listed. Product code asks the profile and never
// hard-codes either form.
#include <filesystem>
#include <string>
#include <string_view>

namespace tw::host {

struct HostProfile {
  std::string os;               // "linux" / "windows"
  std::string arch;             // "x64" / "arm64"
  std::string platform_key;     // "linux-x64" / "win-x64"
  std::string exe_suffix;       // "" / ".exe"
  char path_list_separator;     // ':' / ';'
  bool case_insensitive_paths;  // Windows compares PATH entries without case

  // The variable naming the user profile folder: "HOME" / "USERPROFILE".
  std::string user_profile_var;
  // The machine-identifier library beside the executable: "vorlan.so" / "vorlan.dll".
  std::string machine_id_library;
  // A desktop browser's platform text in its User-Agent: "X11; Linux x86_64" /
  // "Windows NT 10.0; Win64; x64".
  std::string browser_platform;

  // Node.js folder layout: where the node executable and npm's CLI script lie.
  std::filesystem::path node_executable(const std::filesystem::path& node_dir) const;
  std::filesystem::path npm_cli_script(const std::filesystem::path& node_dir) const;
  // npm's global modules folder of that Node.js folder (where `-g` installs go).
  std::filesystem::path global_modules_dir(const std::filesystem::path& node_dir) const;
  // The folder that goes on PATH so `node`, `npm` and `npx` are found.
  std::filesystem::path node_bin_dir(const std::filesystem::path& node_dir) const;

  // Whether a mount point may appear in the disk list: a drive letter A-Z on
  // Windows, an absolute path on Linux.
  bool listable_mount(std::string_view mount_point) const;
};

// The profile of the running build.
const HostProfile& current_profile();
// The Windows profile, for tests of the Windows forms.
const HostProfile& windows_profile();
const HostProfile& linux_profile();

}  // namespace tw::host
