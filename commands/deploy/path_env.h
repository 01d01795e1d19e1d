#pragma once
// Puts a folder on the user's search path: the user's `Path` value (kept in
// the registry store, type preserved), the program's own PATH for the children
// it starts later, and the session environment file for new logins.
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/events.h"
#include "base/result.h"
#include "platform/host/host_profile.h"
#include "platform/host/registry_store.h"

namespace tw::commands::deploy {

// Whether a `Path` entry names `dir`. Entries are trimmed of white space;
// both sides lose trailing directory separators and, where the system ignores
// case in paths, their case.
bool same_path_entry(std::string_view entry, std::string_view dir,
                     const host::HostProfile& profile = host::current_profile());

// Checks that `dir` is an existing folder, takes its canonical form and adds it.
// True: added; false: already listed.
Result<bool> ensure_dir_in_user_path(EventSink& events, const std::string& dir);

// Adds `dir` as given to `Path` in `store` unless an entry names it already.
// A `Path` that is not a string (or cannot be read) fails the call and stays
// as it is. Calls within the process run one at a time.
Result<bool> add_to_user_path(EventSink& events, const std::string& dir, host::RegistryStore& store,
                              const host::HostProfile& profile = host::current_profile());

// `ensure_path_env`.
void register_path_env_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
