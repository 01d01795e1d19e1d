#pragma once
// The hand-over to a downloaded setup program: it is started with the
// update flags and this process's own arguments, and the program ends.
// Only a file that download_update fetched over https and checked, and
// that is unchanged since, is ever started.
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.h"
#include "commands/upgrade/update_error.h"
#include "commands/upgrade/update_trust.h"
#include "platform/host/installer_launcher.h"

namespace tw::commands::upgrade {

inline constexpr const char* kUpdateBeforeExitEvent = "update-before-exit";

// One argument written for a Windows command line: wrapped in quotation
// marks when empty or holding a blank, a tab or "/"; each quotation mark
// after a backslash, with the backslashes before it doubled; a wrapped
// argument's trailing backslashes doubled.
std::string quote_windows_arg(std::string_view arg);

// The setup program's flags, one entry each: "/S", "/UPDATE", "/R", then
// "/ARGS" and `own_args` when there are any.
std::vector<std::string> installer_arguments(const std::vector<std::string>& own_args);

// The same as one Windows parameter text ("/S /UPDATE /R /ARGS --minimized").
std::string installer_parameter_text(const std::vector<std::string>& own_args);

struct HandoverOptions {
  std::vector<std::string> own_args = host::own_arguments();
  // The maker's code-signing certificate (PEM) named by the build; empty: none.
  std::string signing_certificate;
  // The build's allowed download hosts and update-signing key.
  UpdateTrust trust;
};

// install_update: INSTALLER_NOT_FOUND when nothing is at `file_path`;
// INSTALL_FAILED:<why> when it is no checked download, was changed since,
// came over plain http, has no signature to verify, or cannot be started;
// also when the build's trust forbids it: a build that can ask for updates
// but names neither allowed hosts nor a signing key, a download from a host
// off the list, or one whose signature did not verify under the key.
// Otherwise "update-before-exit" goes out, the setup program starts and the
// program ends with exit code 0.
UpdateResult<void> install_update(AppHandle& app, const std::string& file_path,
                                  host::InstallerLauncher& launcher,
                                  const HandoverOptions& options = {});

}  // namespace tw::commands::upgrade
