/*
 * Turns a progress line into a JSON event for the sink, first masking credentials in the line and
 * in the string values of its parameters.
 */
#include "base/deploy_log.h"

#include "base/mask.h"

namespace tw {

namespace {

// Progress lines often quote URLs (sources, registries); their credentials
// stay out of the page.
json::Value masked(json::Value v) {
  if (v.is_string()) return mask::credentials(v.get<std::string>());
  if (!v.is_structured()) return v;
  // Recursion reaches strings at any depth; in an object the loop visits the values, not the keys.
  for (auto& item : v)
    item = masked(std::move(item));
  return v;
}

}  // namespace

// Masks nothing itself, so callers must pass fields that are already masked.
std::string to_json_text(const DeployLogPayload& payload) {
  json::Record j;
  j["line"] = payload.line;
  if (payload.i18n_key) j["i18n_key"] = *payload.i18n_key;
  if (payload.i18n_params) j["i18n_params"] = json::Record(*payload.i18n_params);
  return json::to_text(j);
}

void emit_deploy_log(EventSink& sink, std::string_view line) {
  sink.emit(kDeployLogEvent, to_json_text(DeployLogPayload{mask::credentials(line), {}, {}}));
}

void emit_deploy_log_i18n(EventSink& sink, std::string_view line, std::string_view i18n_key,
                          std::optional<json::Value> i18n_params) {
  // Without parameters the optional stays empty and the key is omitted.
  if (i18n_params) i18n_params = masked(std::move(*i18n_params));
  sink.emit(kDeployLogEvent,
            to_json_text(DeployLogPayload{mask::credentials(line), std::string(i18n_key),
                                          std::move(i18n_params)}));
}

}  // namespace tw
