/*
 * Answers layout questions for Windows or Linux by comparing the profile's `os` text at run time,
 * not by the build's platform, so either profile can be queried on either system. Only
 * current_profile() and the architecture constants are fixed at compile time.
 */
#include "platform/host/host_profile.h"

namespace tw::host {

namespace fs = std::filesystem;

fs::path HostProfile::node_executable(const fs::path& node_dir) const {
  return os == "windows" ? node_dir / "node.exe" : node_dir / "bin" / "node";
}

fs::path HostProfile::global_modules_dir(const fs::path& node_dir) const {
  return os == "windows" ? node_dir / "node_modules" : node_dir / "lib" / "node_modules";
}

fs::path HostProfile::npm_cli_script(const fs::path& node_dir) const {
  // Built on global_modules_dir, so the two systems' layouts differ in one place only.
  return global_modules_dir(node_dir) / "npm" / "bin" / "npm-cli.js";
}

fs::path HostProfile::node_bin_dir(const fs::path& node_dir) const {
  return os == "windows" ? node_dir : node_dir / "bin";
}

bool HostProfile::listable_mount(std::string_view mount_point) const {
  // Guards the [0] reads below.
  if (mount_point.empty()) return false;
  // Only the first character is tested: "C:" passes, "c:" does not.
  if (os == "windows") return mount_point[0] >= 'A' && mount_point[0] <= 'Z';
  return mount_point[0] == '/';
}

namespace {
#if defined(__aarch64__)
constexpr const char* kArch = "arm64";
constexpr const char* kMachine = "aarch64";
#else
constexpr const char* kArch = "x64";
constexpr const char* kMachine = "x86_64";
#endif
}  // namespace

const HostProfile& windows_profile() {
  static const HostProfile p{"windows",     "x64",        "win-x64",
                             ".exe",        ';',          true,
                             "USERPROFILE", "vorlan.dll", "Windows NT 10.0; Win64; x64"};
  return p;
}

const HostProfile& linux_profile() {
  // Values are positional and must follow the field order of HostProfile. An arm64 build gets
  // "linux-arm64" and "X11; Linux aarch64".
  static const HostProfile p{"linux", kArch,       std::string("linux-") + kArch,
                             "",      ':',         false,
                             "HOME",  "vorlan.so", std::string("X11; Linux ") + kMachine};
  return p;
}

const HostProfile& current_profile() {
#ifdef _WIN32
  return windows_profile();
#else
  return linux_profile();
#endif
}

}  // namespace tw::host
