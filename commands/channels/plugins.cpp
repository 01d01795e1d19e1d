/*
 * Runs the tool's plug-in verbs and shapes their results for the page. The four changing verbs
 * share one helper that refuses option-like targets and streams the run. Listing captures the
 * output instead, because it has to be parsed as JSON afterwards. The command functions sit on top
 * and add logging or reduce the result.
 */
#include "commands/channels/plugins.h"

#include "commands/channels/cli_json.h"
#include "commands/channels/log.h"
#include "commands/channels/name_rule.h"
#include "commands/tidewick_sdk/runner.h"

namespace tw::commands::channels {

namespace {

constexpr std::string_view kInvalidPackage = "invalid plugin package";
constexpr std::string_view kInvalidId = "invalid plugin id";

// `refusal` is the caller's error text, so a bad package and a bad id are told apart although the
// check is the same.
Result<std::string> plugins_call(EventSink& events, std::string_view verb, std::string_view refusal,
                                 const std::string& target) {
  if (looks_like_option(target)) return err(std::string(refusal));
  return sdk::run_cmd_with_logs(events, {"plugins", std::string(verb), target});
}

// Replaces the tool's output with `true` and passes an error on unchanged.
Result<bool> done(const Result<std::string>& result) {
  if (!result) return err(result.error());
  return true;
}

}  // namespace

Result<std::string> plugins_list() {
  return sdk::run_cmd({"plugins", "list", "--json"});
}

Result<std::string> plugins_install(EventSink& events, const std::string& package) {
  return plugins_call(events, "install", kInvalidPackage, package);
}
Result<std::string> plugins_uninstall(EventSink& events, const std::string& id) {
  return plugins_call(events, "uninstall", kInvalidId, id);
}
Result<std::string> plugins_enable(EventSink& events, const std::string& id) {
  return plugins_call(events, "enable", kInvalidId, id);
}
Result<std::string> plugins_disable(EventSink& events, const std::string& id) {
  return plugins_call(events, "disable", kInvalidId, id);
}

Result<json::Value> list_plugins() {
  auto output = plugins_list();
  if (!output) return err(output.error());
  // The tool may print other lines before the document, so the output isn't parsed directly.
  return extract_cli_json(*output);
}

Result<std::string> install_channel_plugin(EventSink& events, const std::string& package) {
  return logged_run("install_channel_plugin", package,
                    [&] { return plugins_install(events, package); });
}

Result<bool> uninstall_channel_plugin(EventSink& events, const std::string& id) {
  return done(
      logged_run("uninstall_channel_plugin", id, [&] { return plugins_uninstall(events, id); }));
}

// Enabling and disabling go without the log lines that `logged_run` writes around installing and
// uninstalling.
Result<bool> enable_channel_plugin(EventSink& events, const std::string& id) {
  return done(plugins_enable(events, id));
}

Result<bool> disable_channel_plugin(EventSink& events, const std::string& id) {
  return done(plugins_disable(events, id));
}

}  // namespace tw::commands::channels
