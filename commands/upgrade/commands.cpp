/*
 * Binds the upgrade family's functions to the command names the page calls, giving each lambda the
 * argument descriptors that follow it. Descriptors match lambda parameters by position, so both
 * lists must keep the same order. The lambdas add what the page does not supply, such as the tools
 * folder, the platform key and the build's trust, and several turn a typed update result into a
 * command result. download_update must run before install_update, which starts only a file with a
 * download record.
 */
#include "commands/upgrade/commands.h"

#include "commands/tidewick_sdk/install_config.h"
#include "commands/upgrade/installer_handover.h"
#include "commands/upgrade/self_version.h"
#include "commands/upgrade/snapshot.h"
#include "commands/upgrade/tiered.h"
#include "commands/upgrade/update_check.h"
#include "commands/upgrade/update_download.h"
#include "commands/upgrade/vinfo.h"
#include "config/edition.h"
#include "platform/host/host_profile.h"

namespace tw::commands::upgrade {

void register_commands(cmd::CommandTable& table) {
  using cmd::App;
  using cmd::Arg;
  using cmd::Mode;
  using cmd::Opt;
  table.add(
      "check_cli_update", Mode::Async,
      [](const std::string& manifest) {
        // The tools folder and the platform key are read from this process at each call; the page
        // sends only the manifest text.
        return check_cli_update(manifest, sdk::get_tools_dir(),
                                host::current_profile().platform_key);
      },
      Arg<std::string>("manifestJson"));
  table.add(
      "install_member_deps_snapshot", Mode::Async,
      [](AppHandle& app, const std::string& manifest, const std::string& install_dir) {
        return install_member_deps_snapshot(app, manifest, install_dir);
      },
      App{}, Arg<std::string>("manifestJson"), Arg<std::string>("installDir"));
  // Opt arguments arrive as std::optional, so a call without nodeArchive is told apart from one
  // with an empty text.
  table.add(
      "install_cli_upgrade_tiered", Mode::Async,
      [](AppHandle& app, std::string manifest, std::string install_dir,
         std::optional<std::string> node_archive, std::optional<std::string> target_node_version,
         std::optional<std::string> registry, bool use_cdn_snapshot,
         std::optional<std::string> snapshot_archive) {
        // The braces fill the fields by position. nodeArchive, targetNodeVersion and registry
        // share one type, so swapping two of them would still compile and send the wrong text on.
        const TieredUpgradeArgs args{std::move(manifest),        std::move(install_dir),
                                     std::move(node_archive),    std::move(target_node_version),
                                     std::move(registry),        use_cdn_snapshot,
                                     std::move(snapshot_archive)};
        SystemUpgradeSteps steps;
        return install_cli_upgrade_tiered(app, args, steps);
      },
      App{}, Arg<std::string>("manifestJson"), Arg<std::string>("installDir"),
      Opt<std::string>("nodeArchive"), Opt<std::string>("targetNodeVersion"),
      Opt<std::string>("registry"), Arg<bool>("useCdnSnapshot"),
      Opt<std::string>("snapshotArchive"));
  table.add(
      "cancel_install_cli_upgrade", Mode::Async,
      [](AppHandle& app) { cancel_install_cli_upgrade(app); }, App{});
  // Takes no argument, so the request can reach a running upgrade only through state kept outside
  // this call.
  table.add("request_upgrade_snapshot_switch", Mode::Sync,
            [] { request_upgrade_snapshot_switch(); });
  table.add(
      "check_update_vinfo", Mode::Async,
      [](std::string s, std::string v, std::uint32_t a, std::uint32_t u, std::string p,
         std::string lang) {
        // The caller fills the request fields, while the endpoint comes from
        // configured_vinfo_endpoint().
        const VinfoRequest request{std::move(s), std::move(v), a, u, std::move(p), std::move(lang)};
        return as_command_result(check_update_vinfo(request, configured_vinfo_endpoint()));
      },
      Arg<std::string>("s"), Arg<std::string>("v"), Arg<std::uint32_t>("a"),
      Arg<std::uint32_t>("u"), Arg<std::string>("p"), Arg<std::string>("lang"));

  table.add("get_app_version", Mode::Sync, [] { return get_app_version(); });
  // The host profile is a default argument, which a bare function pointer would lose; calling
  // through a lambda keeps it.
  table.add("get_platform_key", Mode::Sync, [] { return get_platform_key(); });
  table.add(
      "compare_versions", Mode::Sync,
      [](const std::string& a, const std::string& b) { return compare_versions(a, b); },
      Arg<std::string>("a"), Arg<std::string>("b"));
  table.add_blocking("get_temp_dir", Mode::Sync, [] { return as_command_result(get_temp_dir()); });
  table.add(
      "download_update", Mode::Async,
      [](AppHandle& app, const std::string& url, const std::string& save_path,
         const std::string& expected_md5) -> Result<std::string> {
        // A missing temp folder ends the command before any download starts. The error is turned
        // into its code text by hand because this lambda returns a Result<std::string>, not an
        // UpdateResult.
        auto folder = get_temp_dir();
        if (!folder) return err(update_error_code(folder.error()));
        // The folder and the trust are set here, so the page chooses the address, the save path
        // and the expected MD5 but not which hosts or key the build accepts.
        return as_command_result(
            download_update(app, url, save_path, expected_md5,
                            {.folder = *folder, .trust = UpdateTrust::from_edition()}));
      },
      App{}, Arg<std::string>("url"), Arg<std::string>("savePath"),
      Arg<std::string>("expectedMd5"));
  table.add("cancel_download", Mode::Sync, [] { cancel_download(); });
  table.add_blocking(
      "install_update", Mode::Sync,
      [](AppHandle& app, const std::string& file_path) {
        host::SystemInstallerLauncher launcher;
        // own_args keeps its default, this process's own arguments, which the setup program then
        // receives after "/ARGS".
        HandoverOptions options;
        options.signing_certificate = std::string(edition::kSetupSigningCertificate);
        // The same source as in download_update, so both steps judge a file by the same hosts and
        // key.
        options.trust = UpdateTrust::from_edition();
        return as_command_result(install_update(app, file_path, launcher, options));
      },
      App{}, Arg<std::string>("filePath"));
}

}  // namespace tw::commands::upgrade
