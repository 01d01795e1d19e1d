#pragma once
// The progress-line event "deploy:log": one line of text, optionally with a
// translation key and its named parameters.
#include <optional>
#include <string>
#include <string_view>

#include "base/events.h"
#include "base/json.h"

namespace tw {

inline constexpr std::string_view kDeployLogEvent = "deploy:log";

struct DeployLogPayload {
  std::string line;
  std::optional<std::string> i18n_key;
  std::optional<json::Value> i18n_params;
};

// Compact JSON with keys line, i18n_key, i18n_params; absent fields left out.
std::string to_json_text(const DeployLogPayload& payload);

void emit_deploy_log(EventSink& sink, std::string_view line);
void emit_deploy_log_i18n(EventSink& sink, std::string_view line, std::string_view i18n_key,
                          std::optional<json::Value> i18n_params = std::nullopt);

}  // namespace tw
