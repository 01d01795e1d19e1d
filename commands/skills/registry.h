#pragma once
// The skill registry client: the registry site's REST API (search, detail,
// files) and its backend (browse query, skill archives). One client per
// process, built on first use from the build's endpoints and only read after.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/log.h"
#include "base/result.h"

namespace tw::commands::skills {

inline constexpr log::Target kRegistryLog{"tidewick_app_lib::commands::brambleport"};
inline constexpr log::Target kProviderLog{"tidewick_app_lib::commands::brambleport::provider"};

// Where the registry lives, each with its scheme and without a trailing "/".
struct RegistryEndpoints {
  std::string site_origin;   // REST base "<site>/api/v1", skill pages "<site>/skills/<slug>"
  std::string query_url;     // the backend's query endpoint
  std::string download_url;  // the backend's archive download endpoint
  static RegistryEndpoints from_edition();
  // The endpoints of a registry whose site, query and download hosts are all `origin`.
  static RegistryEndpoints at(std::string_view origin);
};

// How the client waits between retries (the program sleeps; tests record).
using RetryWait = std::function<void(std::chrono::seconds)>;

class BrambleportProvider {
 public:
  // `base_url` is the REST base; every trailing "/" is removed.
  explicit BrambleportProvider(std::string base_url,
                               RegistryEndpoints endpoints = RegistryEndpoints::from_edition(),
                               RetryWait wait = {});

  const std::string& base_url() const { return base_url_; }
  const RegistryEndpoints& endpoints() const { return endpoints_; }

  // A request through the client: 30 s for the whole exchange, the client's
  // own User-Agent unless the caller sets another.
  http::Request request(std::string method, std::string url) const;
  // A request to the backend with its header set (`query`: with the client
  // header of query calls) and a browser's User-Agent.
  http::Request backend_request(std::string method, std::string url, bool query) const;

  void wait(std::chrono::seconds delay) const;

 private:
  std::string base_url_;
  RegistryEndpoints endpoints_;
  RetryWait wait_;
};

// The process-wide client, built on first use (thread-safe).
const BrambleportProvider& init_registry_provider();

// Gives the client a command uses: `init_registry_provider` in the program.
using ProviderSource = std::function<const BrambleportProvider&()>;

// What a registry request brought back: the final head, and the body when the
// status is a success (`body_error` when reading it failed).
struct RegistryReply {
  http::Response head;
  std::string body;
  std::optional<http::HttpError> body_error;
};

// Sends `request` once. Error: the client's text when no head arrived.
Result<RegistryReply> send_once(const http::Request& request);

// How long to wait before retry number `attempt` (1, 2, ...): the answer's
// `retry-after` seconds (at most `kMaxRetryAfter`), else 2^(attempt - 1) s.
inline constexpr std::chrono::seconds kMaxRetryAfter{60};
std::chrono::seconds retry_delay(const http::Response& head, std::uint32_t attempt);

// GET with retries of 429, 5xx and other unexpected statuses (never of a
// failed exchange or a 4xx). The last answer is handed back whatever its
// status. Error: "请求失败: " and the client's text.
Result<RegistryReply> get_with_retry(const BrambleportProvider& provider, const std::string& url,
                                     std::uint32_t max_retries);

}  // namespace tw::commands::skills
