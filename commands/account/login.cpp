/*
 * Carries a sign-in from the service's web page back to the application. A script built for the
 * page catches its sign-in message and navigates to a made-up callback host with the token in the
 * query. The navigation handler recognises that address, emits the success event and destroys the
 * login window. The script and the handler must therefore be given the same callback host and
 * service origin.
 */
#include "commands/account/login.h"

#include <charconv>

#include "base/json.h"
#include "commands/account/service.h"
#include "platform/host/app_identity.h"
#include "platform/host/secure_random.h"

namespace tw::commands::account {

namespace {

// The query is a view into the address given to split_url and must not outlive it; host and path
// are copies.
struct UrlParts {
  std::string host;  // lower-cased; empty when the address has none
  std::string path;
  std::string_view query;
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

UrlParts split_url(std::string_view url) {
  UrlParts out;
  // The fragment goes first, so that a "/" or "?" inside it cannot be taken for the start of a
  // path or query.
  auto fragment = url.find('#');
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  auto colon = url.find(':');
  // Without "://" after the first colon the host stays empty, which read_hand_back treats as an
  // ordinary navigation.
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return out;
  std::string_view rest = url.substr(colon + 3);
  auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  // User information is cut before the port is looked for, because it may contain a colon itself.
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    // The colons inside a bracketed IPv6 host are not port separators. With no closing bracket,
    // npos + 1 wraps to 0 and the host comes out empty.
    host = host.substr(0, host.find(']') + 1);
  } else if (auto port = host.find(':'); port != std::string_view::npos) {
    host = host.substr(0, port);
  }
  for (char c : host)
    out.host += lower(c);
  auto query = rest.find('?');
  out.path = std::string(rest.substr(0, query));
  if (out.path.empty()) out.path = "/";
  if (query != std::string_view::npos) out.query = rest.substr(query + 1);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One name or value of a form-encoded query: "+" is a blank, "%XX" a byte;
// a "%" without two hexadecimal digits stays as it is.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a plus sign; skipping both digits keeps it from being read
      // again as a blank.
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One optional sign ("+" or "-"), then one or more digits and nothing else,
// within i64.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  // from_chars takes a minus but no plus, so the plus is removed here. The digit check below then
  // refuses "+-5".
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  const std::string_view digits = !plus && !s.empty() && s.front() == '-' ? s.substr(1) : s;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Refuses overflow as well as trailing text: "12x" stops at the x, short of the end.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The text ends inside an open call; login_bridge_script supplies the two arguments and the
// closing bracket. The origin test comes first, so cefQuery is replaced only on the service's
// page. The sign-in message is JSON nested in a JSON string, hence two parses. Navigation waits
// 100 ms, which lets onSuccess run before the page is left. Other requests are simply answered
// with success.
constexpr std::string_view kScript = R"js(
(function (serviceOrigin, callbackHost) {
  if (window.location.origin !== serviceOrigin) return;
  var prefix = 'sendForwardWindowMessage:';
  function succeed(params) {
    if (params && typeof params.onSuccess === 'function') params.onSuccess('');
  }
  window.cefQuery = function (params) {
    try {
      var request = typeof params === 'string' ? params
          : (params && params.request ? params.request : '');
      if (typeof request === 'string' && request.indexOf(prefix) === 0) {
        var forwarded = JSON.parse(request.slice(prefix.length));
        if (forwarded.forward_data) {
          var message = JSON.parse(forwarded.forward_data);
          if (message.message === 'Channel_User_SignIn_Success' && message.data) {
            var token = encodeURIComponent(message.data.user_token || '');
            var expiry = encodeURIComponent(String(message.data.expire_time || 0));
            setTimeout(function () {
              window.location.href = 'https://' + callbackHost +
                  '/login-callback?user_token=' + token + '&expire_time=' + expiry;
            }, 100);
            succeed(params);
            return;
          }
        }
      }
      succeed(params);
    } catch (e) {
      console.error('cefQuery polyfill error:', e);
      if (params && typeof params.onFailure === 'function') params.onFailure(0, e.message);
    }
  };
})()js";

}  // namespace

std::string login_page_url(std::string_view base, std::uint32_t union_id) {
  return std::string(base) + "/clientlogin?app_id=" + std::to_string(kAppId) +
         "&union_id=" + std::to_string(union_id) + "&version=" + std::string(host::app_version());
}

std::string login_success_json(const LoginSuccessPayload& payload) {
  json::Record r;
  r["user_token"] = payload.user_token;
  r["expire_time"] = payload.expire_time;
  return json::to_text(r);
}

// The host from split_url is lower-cased, so callback_host must be lower case to match. A matching
// address counts as intercepted even when it carries no token.
HandBack read_hand_back(std::string_view target, std::string_view callback_host) {
  HandBack out;
  UrlParts url = split_url(target);
  if (url.host.empty() || url.host != callback_host || url.path != kLoginCallbackPath) return out;
  out.intercepted = true;
  std::string_view query = url.query;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its value. If a key
    // is repeated, the last one wins; an unreadable expiry becomes 0.
    std::string key = form_decode(pair.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (key == "user_token")
      out.payload.user_token = std::move(value);
    else if (key == "expire_time")
      out.payload.expire_time = parse_i64(value).value_or(0);
  }
  return out;
}

Result<std::string> new_callback_host() {
  auto digits = host::random_hex(12);
  if (!digits) return err(digits.error());
  // The top-level name "invalid" is reserved and never resolves, so the host cannot belong to a
  // real site.
  return "cb-" + *digits + ".tidewick-login.invalid";
}

std::string login_bridge_script(std::string_view service_origin, std::string_view callback_host) {
  // JSON quoting turns both values into JavaScript string literals, so a quote inside them cannot
  // end the string early.
  return std::string(kScript) + json::to_text(json::Value(std::string(service_origin))) + "," +
         json::to_text(json::Value(std::string(callback_host))) + ");";
}

// Returns true to let the navigation go on and false to stop it.
bool on_login_navigation(AppHandle& app, std::string_view target, std::string_view current_page,
                         std::string_view service_origin, std::string_view callback_host) {
  HandBack hand_back = read_hand_back(target, callback_host);
  if (!hand_back.intercepted) return true;
  // Only the service's own page may hand a sign-in back; anything else that
  // finds the address is simply not loaded.
  if (origin_of(current_page) != service_origin) return false;
  if (!hand_back.payload.user_token.empty())
    app.emit(kLoginSuccessEvent, login_success_json(hand_back.payload), "");
  // The window goes away even when the token was empty; in that case no event was sent.
  app.destroy_window(kLoginWindowLabel);
  return false;
}

}  // namespace tw::commands::account
