#include "commands/telemetry/ga4.h"

#include "base/http.h"
#include "base/log.h"
#include "base/mask.h"
#include "base/text.h"
#include "commands/telemetry/log_targets.h"
#include "config/edition.h"

namespace tw::commands::telemetry {

namespace {

// The client's error text without the query, which holds the API secret:
// the address shortened to scheme, host and path, and the secret itself
// (raw or encoded) masked wherever it would still show.
// The address goes first and by plain replacement: the masking rule would
// already have changed its query, so it would no longer be found.
std::string without_secret(std::string text, const std::string& url, std::string_view url_shown,
                           std::string_view api_secret) {
  text = text::replace_all(std::move(text), url, url_shown);
  return mask::SecretSet{api_secret, http::percent_encode(api_secret)}.apply(text);
}

}  // namespace

Ga4Service Ga4Service::from_edition() {
  return Ga4Service{std::string(edition::kGa4CollectUrl)};
}

Result<std::uint16_t> send_ga4_event(const std::string& measurement_id,
                                     const std::string& api_secret, const std::string& payload,
                                     const Ga4Service& service) {
  http::Request request;
  request.method = "POST";
  // Encoded, so that neither value can end its query member or the address.
  request.url = service.collect_url + "?measurement_id=" + http::percent_encode(measurement_id) +
                "&api_secret=" + http::percent_encode(api_secret);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = payload;
  request.timeout = service.limit;
  request.connect_timeout = service.limit;

  // Only the head counts; the body is declined unread.
  auto fetched = http::fetch_head_first(
      request, [](const http::Response&) { return false; }, /*body_limit=*/0);
  if (!fetched.head) {
    const std::string why = without_secret(fetched.error ? fetched.error->message : "no answer",
                                           request.url, service.collect_url, api_secret);
    kGa4Log.warn("[ga4] send_ga4_event 请求失败: {}", why);
    return err("GA4 request failed: " + why);
  }
  const long status = fetched.head->status;
  if (status >= 400) kGa4Log.warn("[ga4] send_ga4_event HTTP {}", status);
  return static_cast<std::uint16_t>(status);
}

void register_ga4_commands(cmd::CommandTable& table) {
  table.add(
      "send_ga4_event", cmd::Mode::Async,
      [](const std::string& measurement_id, const std::string& api_secret,
         const std::string& payload) {
        return send_ga4_event(measurement_id, api_secret, payload);
      },
      cmd::Arg<std::string>("measurementId"), cmd::Arg<std::string>("apiSecret"),
      cmd::Arg<std::string>("payload"));
}

}  // namespace tw::commands::telemetry
