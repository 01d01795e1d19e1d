/*
 * Streams one web document into memory under limits on time, redirects and size, and turns the
 * result into text or an error. The callbacks given to http::stream record the response head, the
 * body so far and whether the cap was hit. After the call these are judged in a fixed order: no
 * head, error status, oversize, broken transfer, and finally success.
 */
#include "commands/telemetry/popup_config.h"

#include <optional>

#include "base/http.h"
#include "base/log.h"
#include "commands/telemetry/log_targets.h"
#include "platform/host/host_profile.h"

namespace tw::commands::telemetry {

namespace {

// A desktop browser's user agent for this platform.
std::string browser_user_agent() {
  return "Mozilla/5.0 (" + host::current_profile().browser_platform +
         ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36";
}

}  // namespace

Result<std::string> fetch_popup_config(const std::string& url, const PopupFetchLimits& limits) {
  kPopupLog.debug("[popup] fetch_popup_config: {}", url);
  http::Request request;
  request.url = url;
  request.user_agent = browser_user_agent();
  request.timeout = limits.total;
  request.max_redirects = limits.max_redirects;

  std::optional<http::Response> head;
  std::string body;
  bool too_large = false;
  auto outcome = http::stream(
      request,
      [&](std::string_view chunk) {
        // The document is small; a body past the cap is no configuration.
        too_large = body.size() + chunk.size() > limits.max_body_bytes;
        // The chunk that would cross the cap is dropped whole, so the body never exceeds it; with
        // the default limit exactly 4194304 bytes still pass.
        if (too_large) return false;
        body.append(chunk);
        return true;
      },
      {},
      [&](const http::Response& h) {
        head = h;
        return h.success();  // an error answer's body is not read
      });
  if (!head) {
    const std::string why = outcome ? "no answer" : outcome.error().message;
    kPopupLog.warn("[popup] fetch_popup_config 请求失败: {}", why);
    return err("Request failed: " + why);
  }
  // Status and size are tested before the outcome: in both cases a callback declined the rest
  // itself, and the specific reason is reported rather than whatever stream returns for that.
  if (!head->success()) {
    kPopupLog.warn("[popup] fetch_popup_config HTTP {}", head->status);
    return err("HTTP " + std::to_string(head->status));
  }
  if (too_large)
    return err("Failed to read response: body larger than " +
               std::to_string(limits.max_body_bytes) + " bytes");
  if (!outcome) return err("Failed to read response: " + outcome.error().message);
  return http::body_text(*head, body);
}

void register_popup_config_commands(cmd::CommandTable& table) {
  table.add(
      "fetch_popup_config", cmd::Mode::Async,
      [](const std::string& url) { return fetch_popup_config(url); }, cmd::Arg<std::string>("url"));
}

}  // namespace tw::commands::telemetry
