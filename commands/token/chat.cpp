#include "commands/token/chat.h"

#include <optional>
#include <string>

#include "base/bounded.h"
#include "base/text.h"
#include "commands/token/endpoints.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

namespace {

// An error answer's body becomes the error event's text; a real one is a
// short JSON object.
constexpr std::size_t kChatErrorBodyLimit = 64 * 1024;

// The three events of one request; all dropped when the id makes names the
// page could not receive.
class ChatEvents {
 public:
  ChatEvents(EventSink& sink, std::string_view request_id)
      : sink_(sink), id_(request_id), allowed_(is_valid_event_name("token-chat-chunk-" + id_)) {}

  void chunk(const std::string& text) { send("token-chat-chunk-", text); }
  void error(const std::string& text) { send("token-chat-error-", text); }
  void done() { send("token-chat-done-", ""); }

 private:
  void send(std::string_view kind, const std::string& text) {
    if (allowed_) sink_.emit(std::string(kind) + id_, json::to_text(json::Value(text)));
  }

  EventSink& sink_;
  std::string id_;
  bool allowed_;
};

}  // namespace

Status token_chat(EventSink& sink, const TokenHttpClient& client, const json::Value& body,
                  std::string_view request_id) {
  auto key = stored_newapi_token();
  if (!key) return err(key.error());

  http::Request request = client.request("POST", gateway_base_url() + "/v1/chat/completions");
  request.headers.emplace_back("Authorization", "Bearer " + *key);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::to_text(body);

  ChatEvents events(sink, request_id);
  std::optional<http::Response> head;
  BoundedBuffer refusal(kChatErrorBodyLimit);  // the body of an answer outside 2xx
  text::Utf8StreamDecoder decoder;
  auto result = http::stream(
      request,
      [&](std::string_view piece) {
        if (!head || !head->success()) {
          return refusal.append(piece);  // past the limit the rest is not read
        } else if (std::string text = decoder.feed(piece); !text.empty()) {
          events.chunk(text);
        }
        return true;
      },
      {},
      [&](const http::Response& h) {
        head = h;
        return true;
      });

  if (!head)
    return err("请求失败: " + (result ? std::string("no response") : result.error().message));
  if (!head->success()) {
    // A body that broke off counts as unreadable: the empty text.
    const std::string text =
        refusal.overflowed() ? http::body_too_large(kChatErrorBodyLimit).message
                             : (result ? http::body_text(*head, refusal.bytes()) : std::string());
    events.error(text);
    return err("对话请求失败: " + text);
  }
  if (std::string rest = decoder.finish(); !rest.empty()) events.chunk(rest);
  if (!result) events.error(result.error().message);
  events.done();
  return {};
}

}  // namespace tw::commands::token
