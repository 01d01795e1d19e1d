/*
 * Sends one small request to an AI provider to find out whether it accepts a key, and turns the
 * answer into a status text. The base URL picks the dialect and, outside Gemini, the model text
 * picks the endpoint; each branch fills the same request and sets url_shown, the form of the URL
 * without the key. After the exchange, a missing status is a network failure, a 2xx a success and
 * anything else an error with an excerpt of the body. Transfer errors and answer bodies pass
 * through scrub before they are logged or returned.
 */
#include "commands/deploy/key_check.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "base/http.h"
#include "base/json.h"
#include "base/log.h"
#include "base/mask.h"
#include "base/text.h"
#include "commands/deploy/log_targets.h"

namespace tw::commands::deploy {

namespace {

constexpr auto kExchangeLimit = std::chrono::seconds(30);
constexpr std::size_t kExcerptBytes = 500;
// An error answer is only shown in part and searched for one marker; more of
// it than this is never held.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Removes every repeat of the suffix, so "host/v1//" without "/" gives "host/v1". An empty suffix
// would match forever without shortening the text, hence the first test.
std::string strip_trailing(std::string s, std::string_view suffix) {
  while (!suffix.empty() && s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.erase(s.size() - suffix.size());
  return s;
}

// A text that may repeat the key (the transfer library's error, the
// provider's answer) with the key shown in its masked form, whatever its
// length, and the request URL named without its query.
std::string scrub(std::string_view text, const std::string& url, std::string_view url_shown,
                  std::string_view key) {
  // The whole URL is replaced first: with the key already masked inside it, it would no longer
  // match and its query would stay.
  return mask::SecretSet{key}.apply(mask::SecretSet{url}.apply(text, url_shown),
                                    mask::api_key(key));
}

std::string body_excerpt(const std::string& body) {
  if (body.size() <= kExcerptBytes) return body;
  // The cut moves back to the start of a character: one that fills bytes 499 to 501 is left out
  // whole, giving 499 bytes.
  return body.substr(0, text::floor_char_boundary(body, kExcerptBytes));
}

}  // namespace

Result<std::string> probe_provider_api_key(const std::string& base_url, const std::string& api_key,
                                           const std::string& model_id) {
  kNetworkLog.info("[verify_api_key] 开始验证: base_url={}, model={}, key={}", base_url, model_id,
                   mask::api_key(api_key));
  http::Request request;
  request.timeout = kExchangeLimit;
  request.max_redirects = 10;

  const std::string base = strip_trailing(base_url, "/");
  std::string model = model_id;
  // Only the part before the first slash goes: "a/b/c" becomes "b/c". A text such as "a/" stays
  // whole, as nothing follows its slash.
  if (const auto slash = model_id.find('/');
      slash != std::string::npos && slash + 1 < model_id.size()) {
    model = model_id.substr(slash + 1);
    kNetworkLog.info("[verify_api_key] 去掉 LiteLLM 路由前缀: {} → {}", model_id, model);
  }

  const bool gemini = base.find(kGeminiHost) != std::string::npos;
  std::string url_shown;
  if (gemini) {
    // The native endpoint is not under the compatible path, so a base ending in "/v1beta/openai"
    // is cut back to "/v1beta".
    const std::string gemini_base = strip_trailing(strip_trailing(base, "/openai"), "/openai/");
    url_shown = gemini_base + "/models/" + http::percent_encode(model) + ":generateContent";
    kNetworkLog.info("[verify_api_key] Gemini 原生验证 → POST {}/models/{}:generateContent",
                     gemini_base, model);
    request.method = "POST";
    // From here on request.url holds the key, so log lines must not print it; encoding keeps a "&"
    // or "#" in the key from ending the parameter.
    request.url = url_shown + "?key=" + http::percent_encode(api_key);
    request.headers = {{"Content-Type", "application/json"}};
    json::Value body = {
        {"contents", json::Value::array({{{"parts", json::Value::array({{{"text", "Hi"}}})}}})},
        {"generationConfig", {{"maxOutputTokens", 5}}}};
    request.body = json::to_text(body);
  } else if (text::trim(model).empty()) {
    // Without a model there is no chat to ask for, so listing the models tests the key instead. A
    // model of "a/ " also lands here, being blank once its prefix is gone.
    request.url = url_shown = base + "/models";
    kNetworkLog.info("[verify_api_key] OpenAI 兼容验证 → GET {} (model_id 为空，使用 /models 端点)",
                     request.url);
    request.headers = {{"Authorization", "Bearer " + api_key}};
  } else {
    request.url = url_shown = base + "/chat/completions";
    json::Value body = {{"max_tokens", 5},
                        {"messages", json::Value::array({{{"content", "Hi"}, {"role", "user"}}})},
                        {"model", model},
                        {"stream", false}};
    std::string text;
    // The model is the only caller's text in this body; if it cannot be serialized, the check ends
    // before anything is sent.
    try {
      text = body.dump();
    } catch (const std::exception& e) {
      return err(fmt::format("JSON serialization error: {}", e.what()));
    }
    kNetworkLog.info("[verify_api_key] OpenAI 兼容验证 → POST {}", request.url);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + api_key}};
    request.body = std::move(text);
  }

  auto fetched = http::fetch_head_first(
      request, [](const http::Response&) { return true; }, kErrorBodyLimit);
  std::optional<long> status;
  if (fetched.head) status = fetched.head->status;
  std::string& body = fetched.body;
  // A transfer that breaks after the head still has a status, so "NETWORK" is left for exchanges
  // that got none.
  if (!status) {
    const std::string reason = !fetched.error
                                   ? std::string("no response")
                                   : scrub(fetched.error->message, request.url, url_shown, api_key);
    const std::string text = "NETWORK: " + reason;
    kNetworkLog.error("[verify_api_key] {}", text);
    return err(text);
  }
  // A body cut short counts as none, one past the limit keeps its start; the status decides.
  if (fetched.error && !fetched.body_cut) body.clear();
  if (*status >= 200 && *status <= 299) {
    kNetworkLog.info("[verify_api_key] ✅ HTTP {}", *status);
    return fmt::format("HTTP {}", *status);
  }
  // Some providers echo what they were sent; the key never goes further.
  std::string text_body = scrub(text::lossy_utf8(body), request.url, url_shown, api_key);
  long code = *status;
  // Gemini reports a bad key as 400, which is passed on as 401 like a refused key elsewhere. The
  // search covers the whole text, so a marker beyond the excerpt still counts.
  if (gemini && code == 400 && text_body.find("API_KEY_INVALID") != std::string::npos) code = 401;
  // The excerpt is taken after scrubbing: a key cut in two at the limit would no longer match and
  // its first part would show.
  const std::string text = fmt::format("HTTP {}: {}", code, body_excerpt(text_body));
  kNetworkLog.warn("[verify_api_key] ❌ {}", text);
  return err(text);
}

void register_key_check_commands(cmd::CommandTable& table) {
  // The arguments must keep the order of the function's parameters: all three are strings, so a
  // swap would compile, and the model is logged unmasked.
  table.add("verify_api_key", cmd::Mode::Async, probe_provider_api_key,
            cmd::Arg<std::string>("baseUrl"), cmd::Arg<std::string>("apiKey"),
            cmd::Arg<std::string>("modelId"));
}

}  // namespace tw::commands::deploy
