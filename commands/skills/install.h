#pragma once
// Installing a skill into the platform's skills folder: through the
// platform's own `skills install`, or, when that fails, from the registry's
// zip archive; and whether a skill is installed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/result.h"
#include "commands/skills/registry.h"

namespace tw::commands::skills {

// Caps of the zip fallback.
struct ZipLimits {
  std::uint64_t max_download_bytes = 64ull << 20;  // the archive itself
  std::uint64_t max_unpacked_bytes = 256ull << 20;
  std::uint64_t max_entries = 10'000;
};

// A slug usable as one folder name: not empty, not "." or "..", no "/", "\",
// ":" or other character a Windows file name cannot hold, no control
// character, and no leading "-" (it would read as an option to the tool).
bool is_plain_slug(std::string_view slug);

// <workspace>/skills, created when missing. The workspace is the text under
// agents.defaults.workspace of the platform's configuration, used as written,
// else "workspace" in the configuration folder. Errors: the configuration
// folder's, "创建 skills 目录失败: <cause>".
Result<std::filesystem::path> skills_dir();

// Whether <skills>/<slug>/SKILL.md exists (any kind of entry). Never fails:
// an unusable slug or skills folder gives false.
bool is_skill_installed(const std::string& slug);

// `tidewick skills install <slug>`: the tool's output, or the runner's error.
Result<std::string> install_skill_via_cli(const std::string& slug);

// Downloads the skill's archive and puts its contents in place of
// <skills>/<slug>, which is replaced only once the archive unpacked cleanly.
// Only folders and regular files with plain relative names are taken: an
// absolute name, a drive or root prefix, a ".." step, a backslash or a link
// of any kind fails the archive, and so do too many entries or bytes. Gives
// the installed folder.
Result<std::string> install_skill_from_zip(const BrambleportProvider& provider,
                                           const std::string& slug, const ZipLimits& limits = {});

using CliInstall = std::function<Result<std::string>(const std::string& slug)>;

// `install_skill`: "cli" or "download". The tool runs on a blocking worker.
Result<std::string> install_skill(const BrambleportProvider& provider, const std::string& slug,
                                  const CliInstall& cli = install_skill_via_cli,
                                  const ZipLimits& limits = {});

// `install_skill`, `is_skill_installed`.
void register_install_commands(cmd::CommandTable& table, const ProviderSource& provider);

}  // namespace tw::commands::skills
