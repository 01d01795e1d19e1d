#pragma once
// Installing the platform with its official install script: the shell script
// (curl, then bash) or the PowerShell script (HTTP client, then PowerShell),
// fetched from the platform's web site, checked, and run with the caller's
// flags. Progress goes to "deploy:log".
#include <string>
#include <vector>

#include "base/events.h"
#include "base/result.h"

namespace tw::commands::gateway {

// Where the scripts come from and the digests they must have (empty: not
// pinned). The program's values are the build settings of config/edition.h.
struct InstallScriptSource {
  std::string site_url;
  std::string sh_sha256;
  std::string ps1_sha256;
  static InstallScriptSource from_edition();
};

// Whether a script may be fetched from `url`: https, or plain http to this
// machine itself (127.0.0.1, localhost, [::1]).
bool acceptable_script_url(const std::string& url);

// `run_install_script`: true when the script ends with exit code 0.
Result<bool> run_install_script(
    EventSink& app, const std::string& script_type, const std::vector<std::string>& flags,
    const InstallScriptSource& source = InstallScriptSource::from_edition());

}  // namespace tw::commands::gateway
