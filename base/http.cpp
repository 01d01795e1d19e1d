#include "base/http.h"

#include <curl/curl.h>
#include <errno.h>
#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "base/bounded.h"
#include "base/http_trust.h"
#include "base/text.h"

namespace tw::http {

namespace {

// The receive buffer of a streamed body (libcurl's largest is 10 MiB).
constexpr long kStreamBufferBytes = 512L * 1024;

// libcurl's global set-up is not thread-safe on every build; a function-local
// static gives us a once-only initialisation that is.
void ensure_global_init() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State shared with libcurl's callbacks for one call. Callbacks must not let
// exceptions cross libcurl's C frames, so they are parked here and rethrown.
struct Transfer {
  Response response;
  const ChunkFn* on_chunk = nullptr;  // null: collect into response.body
  const ProgressFn* on_progress = nullptr;
  const HeadFn* on_head = nullptr;
  const std::function<bool()>* cancel_requested = nullptr;
  CURL* easy = nullptr;
  bool follow_redirects = true;
  bool cancelled = false;
  bool refused_redirect = false;
  std::exception_ptr failure;
  curl_off_t reported_now = -1;
  curl_off_t reported_total = -1;
};

// Whether libcurl moves on from a head with this status to the Location it names.
bool is_followed_redirect(const Transfer& t, long status) {
  if (!t.follow_redirects) return false;
  const bool redirect_code = status == 300 || status == 301 || status == 302 || status == 303 ||
                             status == 307 || status == 308;
  if (!redirect_code) return false;
  for (const auto& [name, value] : t.response.headers)
    if (iequals(name, "Location")) return true;
  return false;
}

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The scheme a Location names; none for a relative one, which keeps the
// scheme of the address it is resolved against.
std::optional<std::string_view> scheme_of(std::string_view location) {
  const auto colon = location.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(location[i], i == 0)) return std::nullopt;
  return location.substr(0, colon);
}

// Whether the head just ended is a redirect from https that libcurl would
// follow to anything but https: a plain-http hop would hand the rest of the
// exchange, and whatever it carries, to anyone on the way.
bool downgrades(const Transfer& t) {
  if (!t.follow_redirects) return false;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 300 || status > 399) return false;
  const char* scheme = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme ||
      !iequals(scheme, "https"))
    return false;
  for (const auto& [name, value] : t.response.headers) {
    if (!iequals(name, "Location")) continue;
    const auto target = scheme_of(value);
    return target && !iequals(*target, "https");
  }
  return false;
}

// The blank line that ends a head: hands the final response's head to the
// caller. Returns false when the caller cancels.
bool head_complete(Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || is_followed_redirect(t, status)) return true;
  Response head;
  head.status = status;
  head.reason = std::string(reason_phrase(status));
  head.headers = t.response.headers;
  char* effective = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    head.effective_url = effective;
  if ((*t.on_head)(head)) return true;
  t.cancelled = true;
  return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    std::string_view line(data, n);
    // Every status line (redirects, 100 Continue, proxy CONNECT) starts a new
    // response: only the headers of the final one are kept.
    if (line.substr(0, 5) == "HTTP/") {
      t->response.headers.clear();
      return n;
    }
    if (trim_ows(line).empty()) {
      if (downgrades(*t)) {
        t->refused_redirect = true;
        return 0;
      }
      if (t->on_head) return head_complete(*t) ? n : 0;
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;  // blank end line or folding
    auto name = trim_ows(line.substr(0, colon));
    auto value = trim_ows(line.substr(colon + 1));
    if (!name.empty()) t->response.headers.emplace_back(std::string(name), std::string(value));
    return n;
  } catch (...) {
    t->failure = std::current_exception();
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    if (!t->on_chunk) {
      t->response.body.append(data, n);
      return n;
    }
    if ((*t->on_chunk)(std::string_view(data, n))) return n;
    t->cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  } catch (...) {
    t->failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

int report_progress(Transfer& t, curl_off_t total, curl_off_t now) {
  if (t.cancel_requested && (*t.cancel_requested)()) {
    t.cancelled = true;
    return 1;
  }
  if (!t.on_progress) return 0;
  // libcurl calls this often without news; the caller hears only of changes.
  if (now == t.reported_now && total == t.reported_total) return 0;
  t.reported_now = now;
  t.reported_total = total;
  std::optional<std::uint64_t> known;
  if (total > 0) known = static_cast<std::uint64_t>(total);
  if ((*t.on_progress)(static_cast<std::uint64_t>(now), known)) return 0;
  t.cancelled = true;
  return 1;
}

int on_xferinfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  try {
    return report_progress(*t, dltotal, dlnow);
  } catch (...) {
    t->failure = std::current_exception();
    return 1;
  }
}

HttpError::Kind kind_of(CURLcode code) {
  using K = HttpError::Kind;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return K::Timeout;
    case CURLE_COULDNT_CONNECT:
      return K::Connect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return K::Resolve;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return K::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
      return K::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
      return K::Protocol;
    default:
      return K::Other;
  }
}

HttpError error_of(CURLcode code, const char* detail) {
  HttpError e;
  e.kind = kind_of(code);
  e.message = curl_easy_strerror(code);
  if (detail && *detail && e.message != detail) e.message += fmt::format(": {}", detail);
  return e;
}

Result<Response, HttpError> perform(const Request& request, const ChunkFn* on_chunk,
                                    const ProgressFn* on_progress, const HeadFn* on_head) {
  using R = Result<Response, HttpError>;
  ensure_global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return R::failure({HttpError::Kind::Other, "cannot create a libcurl handle"});
  CURL* h = easy.get();

  Transfer t;
  t.on_chunk = on_chunk;
  t.on_progress = on_progress && *on_progress ? on_progress : nullptr;
  t.on_head = on_head && *on_head ? on_head : nullptr;
  t.easy = h;
  t.follow_redirects = request.follow_redirects;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Second line behind `downgrades`: from https, libcurl itself follows https only.
  const bool starts_https = text::ascii_lower(request.url).rfind("https://", 0) == 0;
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, starts_https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
  if (request.timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
  if (request.connect_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
  if (request.no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  static const std::string default_trust = default_trusted_ca_pem();
  const std::string& trust =
      request.trusted_ca_pem.empty() ? default_trust : request.trusted_ca_pem;
  curl_blob trusted{const_cast<char*>(trust.data()), trust.size(), CURL_BLOB_COPY};
  if (!trust.empty()) curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &trusted);
  if (!request.user_agent.empty())
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.stall_window.count() > 0) {
    // libcurl watches a rate: fewer than `stall_bytes` in the window is the
    // same as a mean below stall_bytes / window per second.
    const long window = long(request.stall_window.count());
    const long rate = std::max(1L, (std::max(1L, request.stall_bytes) + window - 1) / window);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, rate);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, window);
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_slist* raw_headers = nullptr;
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    has_expect = has_expect || iequals(name, "Expect");
    // "Name;" is libcurl's way to send a header with an empty value.
    auto line = value.empty() ? name + ";" : name + ": " + value;
    raw_headers = curl_slist_append(raw_headers, line.c_str());
  }
  // "Name:" removes a header libcurl would send of its own accord.
  if (request.no_default_content_type)
    raw_headers = curl_slist_append(raw_headers, "Content-Type:");
  // Large bodies would otherwise wait for a "100 Continue" many servers never send.
  if (!has_expect && !request.body.empty()) raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_headers);
  if (raw_headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, raw_headers);

  // A proxy's CONNECT answer is no head of the response the caller asked for.
  if (t.on_head) curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // A streamed body (a download) is taken in large pieces: libcurl's 16 KiB
  // default costs a write and a hand-over per piece at loopback speed.
  if (on_chunk) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kStreamBufferBytes);
  if (request.cancel_requested) t.cancel_requested = &request.cancel_requested;
  if (t.on_progress || t.cancel_requested) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }

  const CURLcode code = curl_easy_perform(h);
  if (t.failure) std::rethrow_exception(t.failure);
  if (t.refused_redirect)
    return R::failure({HttpError::Kind::Protocol, "refused a redirect from https to http"});
  if (t.cancelled) return R::failure({HttpError::Kind::Cancelled, "cancelled"});
  if (code != CURLE_OK) return R::failure(error_of(code, error_buffer));

  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
  t.response.reason = std::string(reason_phrase(t.response.status));
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    t.response.effective_url = effective;

  if (t.on_progress) {
    // The last callback may come before the last bytes; make sure the caller
    // sees the final count. The transfer is complete, so a "no" is moot.
    curl_off_t received = 0;
    curl_off_t total = -1;
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    report_progress(t, total, received);
    t.cancelled = false;
  }
  return std::move(t.response);
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

std::string Response::status_text() const {
  const auto phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

Result<Response, HttpError> fetch(const Request& request, std::size_t body_limit) {
  auto got = fetch_head_first(
      request, [](const Response&) { return true; }, body_limit);
  if (got.error) return Result<Response, HttpError>::failure(std::move(*got.error));
  Response response = std::move(got.head.value());
  response.body = std::move(got.body);
  return response;
}

HttpError body_too_large(std::size_t limit) {
  return {HttpError::Kind::TooLarge, "response body is " + too_large_text(limit)};
}

Result<Response, HttpError> stream(const Request& request, const ChunkFn& on_chunk,
                                   const ProgressFn& on_progress, const HeadFn& on_head) {
  return perform(request, &on_chunk, &on_progress, &on_head);
}

std::function<bool()> cancel_when_stalled(std::function<bool()> flag,
                                          std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  auto first_seen = std::make_shared<std::optional<Clock::time_point>>();
  return [flag = std::move(flag), grace, first_seen] {
    if (!flag()) {
      first_seen->reset();
      return false;
    }
    const auto now = Clock::now();
    if (!*first_seen) *first_seen = now;
    return now - **first_seen >= grace;
  };
}

std::string percent_encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string_view reason_phrase(long status) {
  struct Phrase {
    long status;
    std::string_view text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& p : kPhrases)
    if (p.status == status) return p.text;
  return {};
}

namespace {

// The charset a Content-Type names, lower-cased and unquoted; empty when none.
std::string charset_of(std::string_view content_type) {
  const std::string lower = text::ascii_lower(content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = std::string(text::trim(value));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

// `bytes` converted from `charset` to UTF-8; nullopt when iconv does not know
// the charset. Undecodable bytes become U+FFFD.
std::optional<std::string> convert_to_utf8(const char* charset, std::string_view bytes) {
  iconv_t cd = ::iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, sizeof buffer - o_left);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    out += "\xEF\xBF\xBD";  // EILSEQ or a cut sequence at the end: one replacement
    ++in;
    --in_left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string body_text(const Response& head, std::string_view body) {
  // A byte-order mark decides the encoding and is removed, whatever the head says.
  if (body.starts_with("\xEF\xBB\xBF")) return text::lossy_utf8(body.substr(3));
  if (body.starts_with("\xFE\xFF")) return convert_to_utf8("UTF-16BE", body.substr(2)).value_or("");
  if (body.starts_with("\xFF\xFE")) return convert_to_utf8("UTF-16LE", body.substr(2)).value_or("");
  const std::string charset = charset_of(head.header("Content-Type").value_or(""));
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return text::lossy_utf8(body);
  auto converted = convert_to_utf8(charset.c_str(), body);
  return converted ? std::move(*converted) : text::lossy_utf8(body);
}

HeadFirst fetch_head_first(const Request& request, const HeadFn& want_body,
                           std::size_t body_limit) {
  HeadFirst out;
  bool declined = false;
  BoundedBuffer body(body_limit);
  auto outcome = stream(
      request,
      [&](std::string_view chunk) {
        out.body_cut = !body.append(chunk);
        return !out.body_cut;
      },
      {},
      [&](const Response& head) {
        out.head = head;
        declined = !want_body(head);
        return !declined;
      });
  out.body = body.take();
  // Declining the body of an answer, or the rest of one past the limit, is
  // no failure of the transfer.
  if (out.body_cut)
    out.error = body_too_large(body_limit);
  else if (!outcome && !declined)
    out.error = outcome.error();
  if (outcome && !out.head) out.head = std::move(outcome.value());
  return out;
}

}  // namespace tw::http
