/*
 * Builds the HTTP requests for the skill registry and its backend, and runs the GET retry loop
 * around them. The provider holds only the addresses and the wait hook; its methods build requests
 * but do not send them. A request goes out through `send_once`, either directly or from
 * `get_with_retry`, which asks `retry_delay` how long to pause and sleeps through the provider.
 * Failures without a response head become errors, while an HTTP error status comes back as a
 * normal reply that the caller must check.
 */
#include "commands/skills/registry.h"

#include <fmt/format.h>

#include <limits>
#include <thread>
#include <utility>

#include "config/edition.h"

namespace tw::commands::skills {

namespace {

// Applies to each request on its own: every try in `get_with_retry` gets a new 30 s, and the
// pauses between tries come on top.
constexpr auto kExchangeLimit = std::chrono::seconds(30);
// Search pages, a skill's detail and its readme: a real one is a few
// hundred kilobytes at most.
constexpr std::size_t kRegistryReplyLimit = 8 * 1024 * 1024;
constexpr std::string_view kClientAgent = "TidewickTool/1.0";
constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/146.0.0.0 Safari/537.36 Edg/146.0.0.0";

// Callers append paths such as "/search" to the base, so a slash left here would be doubled:
// "x/api/v1//" becomes "x/api/v1".
std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

// A plain count of seconds: an optional "+", then digits only, within u64.
std::optional<std::uint64_t> whole_seconds(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `n` cannot wrap. With n = 1844674407370955161 a next digit 5
    // gives exactly the u64 maximum and passes, while a 6 is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// A retry is worth it for answers that may change: 429, server errors and the
// statuses a GET should not end with (1xx, 3xx).
bool retry_candidate(long status) {
  if (status >= 200 && status <= 299) return false;
  if (status >= 400 && status <= 499) return status == 429;
  return true;
}

std::string delay_text(std::chrono::seconds d) {
  return d.count() == 0 ? std::string("0ns") : fmt::format("{}s", d.count());
}

}  // namespace

RegistryEndpoints RegistryEndpoints::from_edition() {
  return {std::string(edition::kSkillRegistrySite),
          std::string(edition::kSkillBackendQueryOrigin) + "/api/query",
          std::string(edition::kSkillBackendSiteOrigin) + "/api/v1/download"};
}

// `origin` must come without a trailing slash, since the paths are appended as they are.
RegistryEndpoints RegistryEndpoints::at(std::string_view origin) {
  const std::string o(origin);
  return {o, o + "/api/query", o + "/api/v1/download"};
}

BrambleportProvider::BrambleportProvider(std::string base_url, RegistryEndpoints endpoints,
                                         RetryWait wait)
    : base_url_(without_trailing_slashes(std::move(base_url))),
      endpoints_(std::move(endpoints)),
      wait_(std::move(wait)) {}

http::Request BrambleportProvider::request(std::string method, std::string url) const {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.timeout = kExchangeLimit;
  r.user_agent = std::string(kClientAgent);
  return r;
}

// Starts from `request`, so the time limit stays, but replaces the header list and the User-Agent.
// Callers add headers of their own, such as a content type, to the returned request.
http::Request BrambleportProvider::backend_request(std::string method, std::string url,
                                                   bool query) const {
  http::Request r = request(std::move(method), std::move(url));
  const std::string& origin = endpoints_.site_origin;
  r.headers = {{"Accept", "*/*"}, {"Accept-Language", "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7"}};
  if (query) r.headers.emplace_back("Convex-Client", "npm-1.34.1");
  r.headers.emplace_back("DNT", "1");
  r.headers.emplace_back("Origin", origin);
  r.headers.emplace_back("Referer", origin + "/");
  r.user_agent = std::string(kBrowserAgent);
  return r;
}

void BrambleportProvider::wait(std::chrono::seconds delay) const {
  if (wait_)
    wait_(delay);
  else
    std::this_thread::sleep_for(delay);
}

// The function-local static is constructed once even when several threads make the first call, and
// later calls return the same object.
const BrambleportProvider& init_registry_provider() {
  static const BrambleportProvider provider(std::string(edition::kSkillRegistrySite) + "/api/v1");
  return provider;
}

Result<RegistryReply> send_once(const http::Request& request) {
  // Only a success's body is read: every other answer is reported by its status.
  auto got = http::fetch_head_first(
      request, [](const http::Response& h) { return h.success(); }, kRegistryReplyLimit);
  // Only a missing head is an error. A failure after the head arrived travels in `body_error`, so
  // the caller still sees the status.
  if (!got.head) return err(got.error ? got.error->message : std::string("no response"));
  return RegistryReply{std::move(*got.head), std::move(got.body), std::move(got.error)};
}

// A "retry-after" of 120 gives 60 s and one of 0 gives no pause. A missing value, or one that is
// not a plain number such as a date, falls back to doubling: attempts 1, 2, 3 wait 1, 2, 4 s.
// `attempt` must start at 1.
std::chrono::seconds retry_delay(const http::Response& head, std::uint32_t attempt) {
  if (auto value = head.header("retry-after")) {
    if (auto seconds = whole_seconds(*value)) {
      // A hostile or broken answer must not hold the task for hours.
      const auto capped = std::min<std::uint64_t>(*seconds, kMaxRetryAfter.count());
      return std::chrono::seconds(capped);
    }
  }
  // The exponent stops at 30, which keeps the shift within the 64-bit value however high `attempt`
  // gets.
  return std::chrono::seconds(std::uint64_t{1} << std::min<std::uint32_t>(attempt - 1, 30));
}

// `max_retries` does not count the first try: 3 allows four requests in all. The status alone
// decides on a retry, so a 2xx whose body could not be read is returned at once with its
// `body_error`.
Result<RegistryReply> get_with_retry(const BrambleportProvider& provider, const std::string& url,
                                     std::uint32_t max_retries) {
  std::uint32_t attempt = 0;
  while (true) {
    auto reply = send_once(provider.request("GET", url));
    if (!reply) return err("请求失败: " + reply.error());
    const long status = reply->head.status;
    if (!retry_candidate(status)) return reply;
    ++attempt;
    // Checked before the delay is worked out, so there is no pause after the last try.
    if (attempt > max_retries) return reply;
    const auto delay = retry_delay(reply->head, attempt);
    kProviderLog.warn("[Brambleport] HTTP {} for {}, retry {}/{} after {}", status, url, attempt,
                      max_retries, delay_text(delay));
    provider.wait(delay);
  }
}

}  // namespace tw::commands::skills
