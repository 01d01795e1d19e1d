#pragma once
// Puts a folder on the user's search path: the user's `Path` value (kept in
// the registry store, type preserved), the program's own PATH for the children
// it starts later, and the session environment file for new logins.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_table.h"
#include "base/events.h"
#include "base/result.h"
#include "platform/host/host_profile.h"
#include "platform/host/registry_store.h"

namespace tw::commands::deploy {

// Where the user's search path is kept in the registry store.
inline constexpr std::string_view kUserEnvironmentKey = "Environment";
inline constexpr std::string_view kUserPathValue = "Path";

// The comparison form of a `Path` entry: trimmed of white space, without
// trailing directory separators (a root stays a root) and, where the system
// ignores case in paths, lower-cased.
std::string path_entry_form(std::string_view entry,
                            const host::HostProfile& profile = host::current_profile());

// Whether a `Path` entry names `dir`: the entry's comparison form equals the
// folder's, which is not trimmed.
bool same_path_entry(std::string_view entry, std::string_view dir,
                     const host::HostProfile& profile = host::current_profile());

// The value split at every list separator; the empty text is one empty entry.
std::vector<std::string_view> split_path_entries(
    std::string_view value, const host::HostProfile& profile = host::current_profile());

// The entries of `value` for which `keep` holds, in their order and as
// written, joined again by the list separator.
std::string filter_path_entries(std::string_view value,
                                const std::function<bool(std::string_view)>& keep,
                                const host::HostProfile& profile = host::current_profile());

// The form in which a folder is put on `Path`: canonical (links resolved)
// when it can be resolved, else as given. Lookups and removals use it too,
// so that they find what the registration wrote.
std::string registered_dir_form(const std::string& dir);

// Every rewrite of the user's `Path`: the store's read-modify-write, one at a
// time within the process, and when a value was written the session
// environment file follows it. True when a value was written.
Result<bool, host::RegistryStore::UpdateError> update_user_path(
    host::RegistryStore& store, const host::RegistryStore::Decide& decide,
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
