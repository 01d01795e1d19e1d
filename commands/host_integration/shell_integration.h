#pragma once
// Makes the platform's CLI callable by its bare name in terminals opened
// later: the command shim in the shim folder plus that folder on the user's
// `Path`, set up and taken down together, and the status of both. Terminal
// windows whose PATH starts with the shim folder are opened here too.
#include <string>

#include "base/command_table.h"
#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/host/host_profile.h"
#include "platform/host/registry_store.h"

namespace tw::commands::host_integration {

struct ShellIntegrationStatus {
  bool path_registered = false;  // an entry of the user's `Path` names the shim folder
  bool shim_exists = false;      // something named like the shim is in that folder
};

// {"path_registered", "shim_exists"} in that order.
void to_json(json::Record& j, const ShellIntegrationStatus& s);

// Whether an entry of the user's `Path` in `store` names `dir` (as given or
// in the form a registration writes). A store or value that cannot be read
// as text answers false.
bool is_dir_in_user_path(const host::RegistryStore& store, const std::string& dir,
                         const host::HostProfile& profile = host::current_profile());

// Rewrites the user's `Path` without the entries that name `dir` and without
// empty ones, keeping the value's type; written even when nothing matched.
// Errors: "打开注册表失败: <cause>", "清理 PATH 注册表失败: <cause>" (also
// for a value that is not a string, which is left as it is).
Status remove_dir_from_user_path(EventSink& events, host::RegistryStore& store,
                                 const std::string& dir,
                                 const host::HostProfile& profile = host::current_profile());

// `enable` true writes the shim and registers its folder; false deletes the
// shim and removes the folder from `Path`. Errors as the steps report them,
// or "找不到安装目录，请确认 Tidewick 已完成部署" when there is no shim folder.
Status setup_shell_integration(EventSink& events, bool enable);

// Never fails: what cannot be read is false.
ShellIntegrationStatus get_shell_integration_status();

// `setup_shell_integration`, `get_shell_integration_status`, `open_terminal`,
// `open_terminal_with_command`.
void register_shell_integration_commands(cmd::CommandTable& table);

}  // namespace tw::commands::host_integration
