/*
 * Runs the platform's onboarding command for a chosen AI provider and reports its progress and
 * result to the page. A request naming another program is refused first; then the configuration is
 * cleaned, the arguments are built, the tool runs and its output is sorted into success, saved
 * configuration or failure. One set of secrets follows the whole run and grows after it, and
 * output is masked with it before being logged or shown. The outcome is held back until the
 * Gateway's settings have been written, so a failed onboarding gets them too.
 */
#include "commands/gateway/onboard.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/deploy_log.h"
#include "base/text.h"
#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/onboard_args.h"
#include "commands/tidewick_sdk/runner.h"

namespace tw::commands::gateway {

namespace {

// Makes an empty string count as not given, so an untouched form field is not passed on as an
// option with an empty value.
std::optional<std::string> non_empty(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}

void emit_step_error(AppHandle& app, const std::string& message) {
  json::Record payload;
  payload["step"] = 4;
  payload["message"] = message;
  app.emit(kDeployErrorEvent, json::to_text(payload));
}

// Removes the plug-in allow list (it would hide the provider the onboarding
// adds) and a null default model (the platform rejects it). Problems are
// silent: the onboarding goes on either way.
void clean_config_before_onboard() {
  (void)sdk::edit_platform_config([](json::Value& doc) -> Result<bool> {
    // Becomes true only when a key was really removed, and is the edit's result; a configuration
    // with neither problem reports no change.
    bool changed = false;
    if (auto plugins = doc.find("plugins");
        plugins != doc.end() && plugins->is_object() && plugins->contains("allow")) {
      plugins->erase("allow");
      kCliLog.info("[cli] run_onboard: 已清除 plugins.allow 白名单");
      changed = true;
    }
    // Looked up first, so the indexing below walks only keys that exist and adds no empty objects
    // on the way.
    const json::Value* defaults_model = sdk::find_key_path(doc, {"agents", "defaults", "model"});
    if (defaults_model != nullptr && defaults_model->is_object()) {
      auto& model = doc["agents"]["defaults"]["model"];
      // Only an explicit null goes. A model of {"primary": null, "x": 1} becomes {"x": 1}, and a
      // primary that names a model stays.
      if (auto primary = model.find("primary"); primary != model.end() && primary->is_null()) {
        model.erase("primary");
        kCliLog.info("[cli] run_onboard: 已清理无效的 agents.defaults.model.primary (null)");
        changed = true;
      }
    }
    return changed;
  });
}

void log_output(std::string_view prefix, const std::string& output, bool warn,
                const mask::SecretSet& secrets) {
  // Blank output writes nothing, not even the prefix.
  if (text::trim(output).empty()) return;
  // Masked before the cut, so that the cut never leaves part of a secret.
  std::string prepared = text::strip_ansi(text::trim(text::cut_for_log(secrets.apply(output))));
  if (warn)
    kCliLog.warn("{}{}", prefix, prepared);
  else
    kCliLog.info("{}{}", prefix, prepared);
}

// Unlike the log, the page gets every non-blank line without a cut, each masked on its own and
// with its indentation kept.
void emit_output_lines(AppHandle& app, const std::string& output, const mask::SecretSet& secrets) {
  for (const auto& line : text::split_lines(output))
    if (!text::trim(line).empty()) emit_output_line(app, secrets.apply(line));
}

// A page may name the platform's tool by its name, or by the entry script of
// the deployed platform (the wizard passes what its install answered): both
// are the program that runs anyway. Any other program is refused.
bool names_the_platform(const std::string& bin) {
  // The plain name passes without a search for the deployed platform, so it works even when no
  // entry script is found.
  if (bin == sdk::kPlatformProgram) return true;
  auto entry = sdk::find_cli_entry();
  if (!entry || bin.empty()) return false;
  std::error_code named_error, entry_error;
  // Both paths are resolved the same way, so links and ".." do not keep two spellings of one file
  // from matching. An error on either side counts as no match.
  const auto named = std::filesystem::weakly_canonical(bin, named_error);
  const auto deployed = std::filesystem::weakly_canonical(*entry, entry_error);
  return !named_error && !entry_error && named == deployed;
}

// Each step is tried whatever became of the others, and a failure is only a warning line on the
// page; the onboarding's result does not change.
void ensure_gateway_settings(AppHandle& app, std::uint16_t port) {
  if (auto s = sdk::set_gateway_port(port); !s)
    emit_output_line(app, "Warning: failed to save gateway port to config: " + s.error());
  if (auto s = sdk::ensure_gateway_mode("local"); !s)
    emit_output_line(app, "Warning: failed to ensure gateway.mode in config: " + s.error());
  if (auto s = sdk::ensure_local_device_auto_approve(); !s)
    emit_output_line(app, "Warning: failed to ensure device auto-approve config: " + s.error());
  if (auto t = sdk::ensure_gateway_token(); !t)
    emit_output_line(app, "Warning: failed to ensure gateway token: " + t.error());
}

}  // namespace

Result<bool> run_onboard(AppHandle& app, const OnboardRequest& r) {
  // The program to run is always the platform's own tool: a page must not be
  // able to name any other program.
  if (r.tidewick_bin && !names_the_platform(*r.tidewick_bin))
    return err("Unsupported tidewickBin: only \"tidewick\" can be run");

  // Reached only after the check above, so a refused request leaves the configuration as it was.
  clean_config_before_onboard();
  emit_deploy_log_i18n(app, "正在执行 tidewick onboard --non-interactive ...",
                       "cli.onboard_running");

  sdk::OnboardOptions options{.auth_choice = r.auth_choice,
                              .api_key = non_empty(r.api_key),
                              .base_url = non_empty(r.base_url),
                              .model_id = non_empty(r.model_id),
                              .compatibility = non_empty(r.compatibility),
                              .cli_flag = non_empty(r.cli_flag),
                              .port = r.port,
                              .install_daemon = r.install_daemon};
  std::vector<std::string> args = sdk::build_onboard_args(options);
  // The API key and the Gateway token must not reach a log or progress line,
  // also where the platform's own output repeats them; the onboarding may
  // write a new token, so the one it leaves is masked as well.
  mask::SecretSet secrets{r.api_key.value_or("")};
  // Taken before the run so that the command line shown and logged below is already masked with
  // the secrets now in the configuration.
  secrets.add(sdk::platform_secrets());
  std::string masked = sdk::mask_secret_in_args(args, r.api_key);
  emit_deploy_log_i18n(app, "命令: tidewick " + masked, "cli.onboard_command",
                       json::Value{{"command", masked}});

  // The request's own value was only checked and is not used here; an accepted entry script path
  // still leads to this name.
  std::string bin(sdk::kPlatformProgram);
  kCliLog.info("[cli] run_onboard: {}",
               secrets.apply(sdk::format_command_line(bin, args, secrets)));

  auto start = std::chrono::steady_clock::now();
  auto ran = sdk::run_cli_capture(bin, args);
  std::string secs = seconds_since(start);
  emit_output_line(app, "⏱️ [onboard] CLI 执行: " + secs + "s");
  // Must stay ahead of every use of the tool's output or error text below. It adds to the set, so
  // a token that the run replaced stays masked as well.
  secrets.add(sdk::platform_secrets());

  // Kept in a variable, not returned from the branches, because an early return would skip the
  // Gateway settings at the end.
  Result<bool> outcome = true;
  // No captured output exists in this case, only an error text; it is masked once and the same
  // string goes to the page and to the caller.
  if (!ran) {
    std::string e = secrets.apply(ran.error());
    emit_step_error(app, e);
    outcome = err(e);
  } else {
    const sdk::CapturedOutput& out = *ran;
    // An exit code of -1 in this line stands for a run that reported none. The lengths are those
    // of the raw output, before masking and cutting.
    kCliLog.info("[cli] onboard 完成: exit_code={}, 耗时={}s, stdout_len={}, stderr_len={}",
                 out.exit_code.value_or(-1), secs, out.stdout_text.size(), out.stderr_text.size());
    log_output("[cli] onboard stdout:\n", out.stdout_text, false, secrets);
    // Logged as a warning even when the run succeeds, since the exit result is looked at only
    // further down.
    log_output("[cli] onboard stderr:\n", out.stderr_text, true, secrets);
    emit_output_lines(app, out.stdout_text, secrets);
    emit_output_lines(app, out.stderr_text, secrets);

    if (out.success) {
      emit_deploy_log_i18n(app, "tidewick onboard 执行成功 ✅", "cli.onboard_success");
    } else if (sdk::is_gateway_service_failure(out.stdout_text + "\n" + out.stderr_text)) {
      // The outcome stays true here although the tool failed. Both streams were searched, joined
      // by a line break so that the last line of one does not run into the first of the other.
      emit_deploy_log_i18n(app, "tidewick onboard 配置已保存 ✅ (Gateway 尚未就绪，将自动重启)",
                           "cli.onboard_config_saved");
    } else {
      // Built from stderr alone; a tool that explains itself only on stdout leaves the text after
      // the colon empty. Masking comes last, when escape codes that might split a secret are gone.
      std::string message =
          "onboard failed: " + secrets.apply(text::strip_ansi(text::trim(out.stderr_text)));
      emit_step_error(app, message);
      outcome = err(message);
    }
  }

  // Runs after the tool, which may itself write a token, and on every path past the initial
  // refusal, including a tool that could not be run.
  ensure_gateway_settings(app, r.port);
  return outcome;
}

void add_onboard_command(cmd::CommandTable& table) {
  table.add(
      "run_onboard", cmd::Mode::Async,
      [](std::reference_wrapper<AppHandle> app, std::string auth_choice,
         std::optional<std::string> api_key, std::optional<std::string> base_url,
         std::optional<std::string> model_id, std::optional<std::string> compatibility,
         std::uint16_t port, bool install_daemon, std::optional<std::string> tidewick_bin,
         std::optional<std::string> cli_flag) {
        // The request is filled by position, so this list, the struct's fields, the lambda's
        // parameters and the descriptors below must keep one order. Several neighbours are
        // optional strings, and a swap among them would compile unnoticed.
        return run_onboard(app.get(), OnboardRequest{std::move(auth_choice), std::move(api_key),
                                                     std::move(base_url), std::move(model_id),
                                                     std::move(compatibility), port, install_daemon,
                                                     std::move(tidewick_bin), std::move(cli_flag)});
      },
      cmd::App{}, cmd::Arg<std::string>("authChoice"), cmd::Opt<std::string>("apiKey"),
      cmd::Opt<std::string>("baseUrl"), cmd::Opt<std::string>("modelId"),
      cmd::Opt<std::string>("compatibility"), cmd::Arg<std::uint16_t>("port"),
      cmd::Arg<bool>("installDaemon"), cmd::Opt<std::string>("tidewickBin"),
      cmd::Opt<std::string>("cliFlag"));
}

}  // namespace tw::commands::gateway
