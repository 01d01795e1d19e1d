/*
 * Writes a provider's settings into the platform's configuration and binds the front end's model
 * commands to the SDK functions that do the work. The direct write goes through provider, port,
 * device approval and token in that order, and only the first can make it fail. Most other
 * commands are thin lambdas that forward their arguments and hand back the SDK's result unchanged.
 * A single registration call fills the table, including the doctor and onboarding commands.
 */
#include "commands/gateway/models.h"

#include "base/deploy_log.h"
#include "commands/gateway/doctor.h"
#include "commands/gateway/onboard.h"
#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/ai_auth.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/model_catalog.h"
#include "commands/tidewick_sdk/provider_writer.h"

namespace tw::commands::gateway {

Result<bool> write_provider_config_direct(AppHandle& app, const std::string& provider_key,
                                          const std::string& api_key, const std::string& endpoint,
                                          const std::string& model_id, std::uint16_t port) {
  json::Value params = {{"provider", provider_key}};
  emit_deploy_log_i18n(app, "正在写入 " + provider_key + " 配置...", "cli.direct_config_writing",
                       params);
  // Comes first because it alone decides the result: on failure the port, device approval and
  // token are left untouched.
  if (auto s = sdk::write_provider_config(provider_key, api_key, endpoint, model_id, true); !s)
    return err(s.error());
  // The provider is already written here, so each remaining step is tried even when the one before
  // it failed.
  if (auto s = sdk::set_gateway_port(port); !s)
    kCliLog.warn("[cli] write_provider_config_direct: 端口写入失败: {}", s.error());
  if (auto s = sdk::ensure_local_device_auto_approve(); !s)
    kCliLog.warn("[cli] write_provider_config_direct: 设备自动批准配置失败: {}", s.error());
  if (auto t = sdk::ensure_gateway_token(); !t)
    kCliLog.warn("[cli] write_provider_config_direct: gateway token 生成失败: {}", t.error());
  // Also sent when one of the three steps above failed; only the log then tells that, for example,
  // the port was not saved.
  emit_deploy_log_i18n(app, provider_key + " 配置写入成功 ✅", "cli.direct_config_success", params);
  return true;
}

}  // namespace tw::commands::gateway

namespace tw::commands::gateway {

using cmd::Arg;
using cmd::Mode;
using cmd::Opt;

void register_model_commands(cmd::CommandTable& table) {
  // The descriptors after the lambda must stand in the order of its parameters. Four of them are
  // strings, so swapping "apiKey" and "endpoint" would still compile and put each value in the
  // other's place.
  table.add(
      "write_provider_config_direct", Mode::Async,
      [](std::reference_wrapper<AppHandle> app, const std::string& provider_key,
         const std::string& api_key, const std::string& endpoint, const std::string& model_id,
         std::uint16_t port) {
        // Unwraps the reference, so the command works on the application's own handle and not on a
        // copy.
        return write_provider_config_direct(app.get(), provider_key, api_key, endpoint, model_id,
                                            port);
      },
      cmd::App{}, Arg<std::string>("providerKey"), Arg<std::string>("apiKey"),
      Arg<std::string>("endpoint"), Arg<std::string>("modelId"), Arg<std::uint16_t>("port"));
  table.add("is_ai_auth_configured", Mode::Async, [] { return sdk::check_ai_auth_configured(); });
  table.add("get_configured_model", Mode::Async, [] { return sdk::resolve_configured_model(); });
  table.add(
      "get_model_catalog", Mode::Async,
      [](const std::string& provider_key) { return sdk::read_provider_models(provider_key); },
      Arg<std::string>("providerKey"));
  table.add(
      "update_default_model", Mode::Async,
      [](const std::string& provider_key, const std::string& model_id) {
        return sdk::set_default_model(provider_key, model_id);
      },
      Arg<std::string>("providerKey"), Arg<std::string>("modelId"));
  table.add(
      "get_model_advanced_settings", Mode::Async,
      [](const std::string& provider_key) {
        return sdk::read_model_advanced_settings(provider_key);
      },
      Arg<std::string>("providerKey"));
  // Both numbers are optional and reach the writer as they came, so what a missing one means is
  // decided there. They share a type, so their order matters here too.
  table.add(
      "update_model_advanced_settings", Mode::Async,
      [](const std::string& provider_key, std::optional<std::uint64_t> context_window,
         std::optional<std::uint64_t> max_tokens) {
        return sdk::write_model_advanced_settings(provider_key, context_window, max_tokens);
      },
      Arg<std::string>("providerKey"), Opt<std::uint64_t>("contextWindow"),
      Opt<std::uint64_t>("maxTokens"));

  // These go into the same table, so a caller of this function must not add the two groups again.
  add_doctor_commands(table);
  add_onboard_command(table);
}

}  // namespace tw::commands::gateway
