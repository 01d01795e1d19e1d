/*
 * Starts a downloaded setup program and ends this one, after a chain of checks that stops at the
 * first failure. install_update looks up the record kept for the path, compares the file with it,
 * then holds the record against the build's trust. Up to that point nothing has been emitted or
 * started. The other functions build the setup program's arguments, as a list for the launcher or
 * as one quoted text.
 */
#include "commands/upgrade/installer_handover.h"

#include <filesystem>
#include <system_error>

#include "commands/tidewick_sdk/command_line.h"
#include "commands/upgrade/update_download.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;
using K = UpdateError::Kind;

std::string quote_windows_arg(std::string_view arg) {
  // An empty argument has to be wrapped, or it would vanish from the command line. "a b" is
  // wrapped for its blank, "--minimized" is not.
  const bool wrap = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  return sdk::escape_windows_argument(arg, wrap);
}

std::vector<std::string> installer_arguments(const std::vector<std::string>& own_args) {
  std::vector<std::string> out = {"/S", "/UPDATE", "/R"};
  // "/ARGS" must stay the last flag, since what follows it belongs to the restarted program.
  // Entries go in unquoted because each is its own list element.
  if (!own_args.empty()) {
    out.push_back("/ARGS");
    out.insert(out.end(), own_args.begin(), own_args.end());
  }
  return out;
}

std::string installer_parameter_text(const std::vector<std::string>& own_args) {
  // Flags and order must match installer_arguments; only here are the own arguments quoted, as
  // blanks separate them.
  std::string text = "/S /UPDATE /R";
  if (own_args.empty()) return text;
  text += " /ARGS";
  for (const auto& a : own_args)
    text += " " + quote_windows_arg(a);
  return text;
}

UpdateResult<void> install_update(AppHandle& app, const std::string& file_path,
                                  host::InstallerLauncher& launcher,
                                  const HandoverOptions& options) {
  std::error_code ec;
  // With an error code a failing lookup does not throw and ends as INSTALLER_NOT_FOUND.
  if (!fs::exists(file_path, ec)) return update_failure(K::InstallerNotFound, file_path);

  // Downloaded code is run only when checked: fetched and verified here,
  // unchanged since, over https, and signed where the build names a signer.
  const auto record = verified_download(file_path);
  if (!record) return update_failure(K::InstallFailed, "安装包未经下载校验");
  if (!unchanged_since_check(file_path, *record))
    return update_failure(K::InstallFailed, "安装包在下载后被改动");
  if (!record->over_https) return update_failure(K::InstallFailed, "安装包不是通过 https 下载的");
  if (auto why = untrusted_build_reason(options.trust); !why.empty())
    return update_failure(K::InstallFailed, why);
  // download_allowed judges a URL, so one is rebuilt from the recorded host. The https scheme
  // holds because plain http was turned away above.
  if (!download_allowed(options.trust, "https://" + record->host + "/"))
    return update_failure(K::InstallFailed, "安装包的下载主机不在允许列表中");
  if (!options.trust.signing_public_key.empty() && !record->signature_verified)
    return update_failure(K::InstallFailed, "安装包签名未通过校验");
  // Linux executables carry no embedded signature to check a certificate against.
  if (!options.signing_certificate.empty())
    return update_failure(K::InstallFailed, "此平台无法校验安装包签名");

  // Sent before the launch, while listeners are still running. If the launch then fails, the event
  // is already out and the program stays open with an error.
  app.emit(kUpdateBeforeExitEvent, "null");
  if (auto started = launcher.launch(file_path, installer_arguments(options.own_args)); !started)
    return update_failure(K::InstallFailed, "安装程序无法启动: " + started.error());
  app.exit(0);
  return {};
}

}  // namespace tw::commands::upgrade
