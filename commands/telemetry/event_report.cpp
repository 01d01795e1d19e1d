/*
 * Sends one event report as a JSON POST and turns the service's plain-text integer answer into the
 * command's result. `send_report` checks the endpoint name, lets `report_body` build the JSON with
 * the digest from `compute_report_k`, and passes the reply to `parse_report_answer`. The HTTP
 * status plays no part in the result. A negative answer is logged but still returned as a value,
 * so callers must look at its sign.
 */
#include "commands/telemetry/event_report.h"

#include <openssl/evp.h>

#include <limits>

#include "base/http.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/telemetry/log_targets.h"
#include "config/edition.h"
#include "plugin/report_format.h"

namespace tw::commands::telemetry {

namespace {

// The answer is one small integer; a longer body is no answer.
constexpr std::size_t kReportReplyLimit = 64 * 1024;

// The endpoint becomes part of the address unescaped, so it may only be a
// plain name: it can then never add path segments, a query or a host.
bool plain_endpoint(std::string_view endpoint) {
  if (endpoint.empty()) return false;
  for (char c : endpoint) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string json_string(std::string_view text) {
  std::string out(6 * text.size() + 1, '\0');
  out.resize(pn_json_escape(text.data(), text.size(), out.data()));
  return '"' + out + '"';
}

}  // namespace

ReportService ReportService::from_edition() {
  return ReportService{std::string(edition::kEventReportBase)};
}

// Joins the four values without separators, in the order a, p, v, m, and derives the text from the
// MD5 of the result: a=1, p="ab", v="2.0", m=7 gives "1ab2.07". Changing the order or the number
// format changes the digest.
std::string compute_report_k(std::int32_t a, std::string_view p, std::string_view v,
                             std::int32_t m) {
  std::string signed_text = std::to_string(a);
  signed_text.append(p).append(v).append(std::to_string(m));
  // MD5 is part of OpenSSL's default provider, so the digest does not fail here.
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int size = 0;
  (void)EVP_Digest(signed_text.data(), signed_text.size(), digest, &size, EVP_md5(), nullptr);
  // Room for 32 and 16 characters, each with a terminating NUL; returning `k` as a string reads up
  // to that NUL.
  char md5_text[33];
  char k[17];
  pn_report_k(digest, md5_text, k);
  return k;
}

// `p` and `v` enter the digest raw but the JSON escaped. `u` is sent without being part of the
// digest.
std::string report_body(const ReportFields& f) {
  std::string body = "{\"a\":" + std::to_string(f.a);
  body += ",\"k\":\"" + compute_report_k(f.a, f.p, f.v, f.m) + "\"";
  body += ",\"m\":" + std::to_string(f.m);
  body += ",\"p\":" + json_string(f.p);
  body += ",\"u\":" + std::to_string(f.u);
  body += ",\"v\":" + json_string(f.v);
  body += "}";
  return body;
}

// Accepts an optional sign and decimal digits within the int32 range, after trimming. An empty
// text, a lone sign or any other character gives nullopt.
std::optional<std::int32_t> parse_report_answer(std::string_view answer) {
  std::string_view s = text::trim(answer);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the 64-bit `value` cannot overflow however long the text is.
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

Result<std::int32_t> send_report(const ReportFields& f, const ReportService& service) {
  if (!plain_endpoint(f.endpoint)) {
    const std::string why = "invalid endpoint name (letters, digits, \"-\" and \"_\" only)";
    // A refused name may hold any characters, so it is logged in escaped form; the later messages
    // can print the name directly because it has passed the check.
    kEventReportLog.warn("[pulsenote] {} m={} 请求失败: {}", json_string(f.endpoint), f.m, why);
    return err("Request failed: " + why);
  }
  http::Request request;
  request.method = "POST";
  request.url = service.base_url + "/api/" + f.endpoint;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = report_body(f);
  request.timeout = service.limit;
  request.connect_timeout = service.limit;

  // The status is not looked at: whatever it is, the body is the answer.
  auto fetched = http::fetch_head_first(
      request, [](const http::Response&) { return true; }, kReportReplyLimit);
  // Without a head the exchange itself failed. An error with a head means the body could not be
  // read, which gets its own message below.
  if (fetched.error && !fetched.head) {
    kEventReportLog.warn("[pulsenote] {} m={} 请求失败: {}", f.endpoint, f.m,
                         fetched.error->message);
    return err("Request failed: " + fetched.error->message);
  }
  if (fetched.error) return err("Failed to read response: " + fetched.error->message);

  const std::string answer = http::body_text(*fetched.head, fetched.body);
  const auto value = parse_report_answer(answer);
  if (!value) {
    kEventReportLog.warn("[pulsenote] {} m={} 响应解析失败: {}", f.endpoint, f.m, answer);
    return err("Failed to parse response: " + answer);
  }
  if (*value < 0)
    kEventReportLog.warn("[pulsenote] {} m={} 服务端返回错误码: {}", f.endpoint, f.m, *value);
  return *value;
}

// `ReportFields` is filled by position, so its field order, the lambda's parameters and the
// argument descriptors have to be changed together.
void register_event_report_commands(cmd::CommandTable& table) {
  table.add(
      "send_pulsenote", cmd::Mode::Async,
      [](std::string endpoint, std::string v, std::int32_t a, std::int32_t u, std::string p,
         std::int32_t m) {
        return send_report(ReportFields{std::move(endpoint), std::move(v), a, u, std::move(p), m});
      },
      cmd::Arg<std::string>("endpoint"), cmd::Arg<std::string>("v"), cmd::Arg<std::int32_t>("a"),
      cmd::Arg<std::int32_t>("u"), cmd::Arg<std::string>("p"), cmd::Arg<std::int32_t>("m"));
}

}  // namespace tw::commands::telemetry
