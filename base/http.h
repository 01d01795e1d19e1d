#pragma once
// HTTP client on libcurl. Each call builds its own handle; only http and
// https are spoken (redirects included), and a redirect never leads from https
// to plain http; signals are never used.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tw::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::chrono::milliseconds timeout{0};          // whole call incl. body; 0 = none
  std::chrono::milliseconds connect_timeout{0};  // 0 = libcurl's default
  bool follow_redirects = true;
  long max_redirects = 10;
  bool no_proxy = false;   // ignore proxy settings of the environment
  std::string user_agent;  // empty: no User-Agent header
  // A body goes without the form Content-Type libcurl would add by itself.
  bool no_default_content_type = false;
  // PEM certificates trusted instead of the system's (a private authority,
  // such as the tests' local TLS server); empty: the system's store.
  std::string trusted_ca_pem;
  // Stall detection for long transfers: fail when fewer than `stall_bytes`
  // arrive during `stall_window`. Off when the window is zero.
  long stall_bytes = 1;
  std::chrono::seconds stall_window{0};
  // Polled while the transfer runs (at least once a second, also while it is
  // stalled); returning true cancels it with Kind::Cancelled.
  std::function<bool()> cancel_requested;
};

struct Response {
  long status = 0;
  std::string reason;  // the standard reason phrase of `status`
  Headers headers;     // of the final response, names as sent
  std::string body;    // empty for streamed calls
  std::string effective_url;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  bool success() const { return status >= 200 && status <= 299; }
  std::string status_text() const;  // "404 Not Found"
};

struct HttpError {
  enum class Kind {
    Cancelled,
    Timeout,
    Connect,
    Resolve,
    Tls,
    TooManyRedirects,
    Protocol,
    TooLarge,  // a body past the caller's limit
    Other
  };
  Kind kind = Kind::Other;
  std::string message;
};

// Receives each chunk of the body; returning false cancels the transfer.
using ChunkFn = std::function<bool(std::string_view chunk)>;
// Receives the bytes received so far and the total when known; false cancels.
using ProgressFn = std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;
// Receives the head (status, reason, headers) of the final response as soon as
// it is complete, before any of its body; false cancels. Heads of followed
// redirects and of interim 1xx answers are not reported.
using HeadFn = std::function<bool(const Response& head)>;

// Collects the whole body, at most `body_limit` bytes: a longer one fails the
// call with Kind::TooLarge ("response body is larger than 1 MiB"). Every
// reply is read through this limit or through `fetch_head_first`'s; each
// client names its own cap beside its request.
Result<Response, HttpError> fetch(const Request& request, std::size_t body_limit);
// Hands the body to `on_chunk` instead of collecting it.
Result<Response, HttpError> stream(const Request& request, const ChunkFn& on_chunk,
                                   const ProgressFn& on_progress = {}, const HeadFn& on_head = {});

// A `cancel_requested` for a download that reads its cancel flag itself
// before each chunk: the poll ends the transfer only when the flag has been
// set for `grace` without a chunk coming to see it (a server gone quiet). A
// flag first seen after the body's last chunk - libcurl polls once more as a
// transfer ends - ends nothing, so a download that got its whole body is not
// turned into a cancelled one.
std::function<bool()> cancel_when_stalled(
    std::function<bool()> flag, std::chrono::milliseconds grace = std::chrono::seconds(1));

// Every byte but the unreserved characters (ASCII letters, digits, "-._~")
// as %XX, so the text can neither add path segments nor end a query value.
std::string percent_encode(std::string_view s);

// "Not Found" for 404; "" for codes without a standard phrase.
std::string_view reason_phrase(long status);

// `body` as UTF-8 text: a leading byte-order mark (UTF-8, UTF-16BE/LE) decides
// the encoding and is removed; otherwise the charset that the answer's
// Content-Type names is used (UTF-8 when it names none, or one unknown here).
// Undecodable bytes become U+FFFD.
std::string body_text(const Response& head, std::string_view body);

// A call whose caller looks at the final head before the body: the body is
// read only when `want_body(head)` says so. `head` is set once a final head
// arrived; `body` holds what arrived of the body; `error` is set when the
// transfer failed (before the head, or while the body was read). A body past
// `body_limit` bytes is not read further: `body` keeps its first
// `body_limit` bytes, `body_cut` is set and `error` is the Kind::TooLarge
// one of `body_too_large`.
struct HeadFirst {
  std::optional<Response> head;
  std::string body;
  std::optional<HttpError> error;
  bool body_cut = false;
};
HeadFirst fetch_head_first(const Request& request, const HeadFn& want_body, std::size_t body_limit);

// The error of a body past `limit`: "response body is larger than 1 MiB".
HttpError body_too_large(std::size_t limit);

}  // namespace tw::http
