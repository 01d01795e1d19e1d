#include "base/deploy_log.h"

namespace tw {

std::string to_json_text(const DeployLogPayload& payload) {
  json::Record j;
  j["line"] = payload.line;
  if (payload.i18n_key) j["i18n_key"] = *payload.i18n_key;
  if (payload.i18n_params) j["i18n_params"] = json::Record(*payload.i18n_params);
  return json::to_text(j);
}

void emit_deploy_log(EventSink& sink, std::string_view line) {
  sink.emit(kDeployLogEvent, to_json_text(DeployLogPayload{std::string(line), {}, {}}));
}

void emit_deploy_log_i18n(EventSink& sink, std::string_view line, std::string_view i18n_key,
                          std::optional<json::Value> i18n_params) {
  sink.emit(kDeployLogEvent, to_json_text(DeployLogPayload{std::string(line), std::string(i18n_key),
                                                           std::move(i18n_params)}));
}

}  // namespace tw
