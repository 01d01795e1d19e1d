#pragma once
// A chat answer of the AI gateway, relayed to the page as it streams in.
#include <string_view>

#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "commands/token/http_client.h"

namespace tw::commands::token {

// POSTs `body` (compact, never inspected) to <gateway>/v1/chat/completions
// with the stored key, through `client` (chat_http_client in the program).
//
// A 2xx answer's body goes to the page as it arrives, one
// "token-chat-chunk-<id>" event per read (a JSON string), in order, then
// "token-chat-done-<id>" with "". A character whose bytes are split between
// reads comes out whole with the later read; a read that completes nothing
// sends no chunk. A read failure (or the client's time limit) mid-stream
// sends "token-chat-error-<id>" with its text before the done event and is
// not a failure of the call.
//
// Other answers: "token-chat-error-<id>" with the body text, no done event,
// and the error "对话请求失败: <body text>". No event when the request was not
// completed ("请求失败: …") or no key is stored (TOKEN_NOT_FOUND). When the
// id makes an event name that is not allowed, no event is sent at all and
// the call runs as usual.
Status token_chat(EventSink& events, const TokenHttpClient& client, const json::Value& body,
                  std::string_view request_id);

}  // namespace tw::commands::token
