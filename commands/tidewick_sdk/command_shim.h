#pragma once
// The command shim through which the platform's CLI can be typed in any
// terminal: `tidewick.cmd` (a two-line batch file) on Windows, an executable
// POSIX script `tidewick` elsewhere. It runs the deployed entry script with
// the node beside the shim, or the `node` found through PATH.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/host/host_profile.h"

namespace tw::sdk {

// "tidewick.cmd" / "tidewick".
std::string shim_file_name(const host::HostProfile& profile = host::current_profile());

// The shim's whole text for an entry script; `node_is_local` when the shim
// folder is the deployed Node.js folder.
std::string shim_text(const std::filesystem::path& entry, bool node_is_local,
                      const host::HostProfile& profile = host::current_profile());

// Writes the shim into `dir` (created with its parents), replacing an older
// one whole. Errors: "找不到 tidewick.mjs，请确认 Tidewick 已完成部署",
// "创建脚本目录失败: <cause>", "写入 <shim name> 失败: <cause>".
Status write_cli_shim(const std::filesystem::path& dir, bool node_is_local,
                      const host::HostProfile& profile = host::current_profile());

// Deletes the shim in `dir`; nothing to do when there is none.
// Error: "删除 tidewick 脚本失败: <cause>".
Status remove_cli_shim(const std::filesystem::path& dir,
                       const host::HostProfile& profile = host::current_profile());

// Exposed for tests: `s` as one POSIX shell word ('…', inner quotes as '\'').
std::string shell_quote(std::string_view s);

}  // namespace tw::sdk
