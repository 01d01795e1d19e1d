/*
 * Checks how the answer to a chat request turns into application events, and which failures show
 * as events, as a failed call or as both. chat() posts kBody to the scripted gateway through
 * token_chat, and RecordingApp keeps the emitted events in order for comparison. A stream that has
 * begun gives chunk events and a closing done, with an error event before done if it breaks, and
 * the call itself succeeds. A refusal gives one error event without done and a failed call. If no
 * answer arrives, the failed call is the only sign.
 */
#include "commands/token/chat.h"

#include <thread>

#include "tests/commands/token/token_test_support.h"
#include "tests/fakes/recording.h"

namespace tw::commands::token {
namespace {

using namespace std::chrono_literals;
using fakes::HttpRequest;
using fakes::HttpResponse;
using json::Value;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::TokenHome;
using Events = std::vector<std::string>;

constexpr const char* kChat = "/v1/chat/completions";
const Value kBody =
    Value::parse(R"({"model":"m","stream":true,"messages":[{"role":"user","content":"hi"}]})");

class Chat : public ::testing::Test {
 protected:
  // A key must be stored before a request can go out; the last test replaces it with null to show
  // the other case.
  void SetUp() override { home.store({{"newapi_token", "sk-chat"}}); }

  // The gateway answers with `pieces`, each read on its own: before a piece
  // it waits until the program has relayed as many chunks as pieces went out.
  HttpResponse pieces(std::vector<std::string> parts, int status = 200) {
    HttpResponse r = HttpResponse::text(status, "", "text/event-stream");
    r.pieces = std::move(parts);
    // Called with the number of pieces already out: after two, the third waits until two chunk
    // events are recorded. Without the wait the network could join pieces into one read and the
    // expected event lists would vary. This works only if each piece yields an event, so a piece
    // must complete at least one character.
    r.between_pieces = [this](std::size_t sent) {
      const auto until = std::chrono::steady_clock::now() + 5s;
      // Counts the events of id r1, the default of chat(); with another id the wait would run to
      // its five-second limit before each further piece.
      while (app.payloads("token-chat-chunk-r1").size() < sent &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    };
    return r;
  }

  Status chat(const std::string& id = "r1", TokenHttpClient client = chat_http_client()) {
    return token_chat(app, client, kBody, id);
  }

  // Every event as "<name> <payload>", in order.
  Events events() const {
    // Payloads are JSON texts, which is why the expected strings carry quotes and escaped line
    // ends.
    Events out;
    for (const auto& e : app.events())
      out.push_back(e.name + " " + e.payload);
    return out;
  }

  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  fakes::RecordingApp app;
};

TEST_F(Chat, RelaysEachReadAsItArrivesThenDone) {
  // The second piece ends inside a JSON object. Chunks follow the reads, not the stream's own
  // messages, so the receiver has to join them before parsing. The [DONE] marker is relayed like
  // other text; the done event follows from the end of the stream.
  gateway.route("POST", kChat,
                pieces({"data: {\"a\":1}\n\n", "data: {\"b\"", ":2}\n\ndata: [DONE]\n\n"}));
  ASSERT_TRUE(chat().ok());
  EXPECT_EQ(events(), (Events{R"(token-chat-chunk-r1 "data: {\"a\":1}\n\n")",
                              R"(token-chat-chunk-r1 "data: {\"b\"")",
                              R"(token-chat-chunk-r1 ":2}\n\ndata: [DONE]\n\n")",
                              R"(token-chat-done-r1 "")"}));
  auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, json::to_text(kBody)) << "the body goes out compact and unchanged";
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-chat");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].header("New-Api-User"));
}

// Characters whose bytes fall into two reads arrive whole with the later one;
// what the stream never completes shows as one replacement at its end.
TEST_F(Chat, SplitCharactersArriveWhole) {
  // Traced by bytes: F0 9F is held back after "x"; 98 80 completes the emoji while E4 is held; BD
  // A0 completes the next character. The last piece leaves E4 BD open, and the end of the stream
  // turns these two bytes into one replacement chunk before done.
  gateway.route("POST", kChat, pieces({"x\xF0\x9F", "\x98\x80\xE4", "\xBD\xA0", "ok\xE4\xBD"}));
  ASSERT_TRUE(chat().ok());
  EXPECT_EQ(events(), (Events{R"(token-chat-chunk-r1 "x")", R"(token-chat-chunk-r1 "😀")",
                              R"(token-chat-chunk-r1 "你")", R"(token-chat-chunk-r1 "ok")",
                              R"(token-chat-chunk-r1 "�")", R"(token-chat-done-r1 "")"}));
}

TEST_F(Chat, ABrokenStreamEndsWithErrorThenDone) {
  HttpResponse cut = pieces({"one ", "two ", "three"});
  cut.drop_after = 2;  // the connection closes after two pieces
  gateway.route("POST", kChat, cut);
  ASSERT_TRUE(chat().ok()) << "a broken stream is told by its events";
  auto got = events();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], R"(token-chat-chunk-r1 "one ")");
  EXPECT_EQ(got[1], R"(token-chat-chunk-r1 "two ")");
  // The name, the blank and the opening quote take 21 characters and the closing quote one more,
  // so a length above 24 means a message of at least three bytes. Its wording belongs to the
  // transport and is not compared.
  EXPECT_TRUE(got[2].starts_with("token-chat-error-r1 \"") && got[2].size() > 24) << got[2];
  EXPECT_EQ(got[3], R"(token-chat-done-r1 "")");
}

TEST_F(Chat, TheClientsTimeLimitEndsAStreamLikeABreak) {
  HttpResponse slow =
      HttpResponse::text(200, "data: early\n\ndata: never\n\n", "text/event-stream");
  // "data: early" and its two line ends are 13 bytes, so exactly the first message arrives and the
  // rest stalls.
  slow.stall_after = 13;
  gateway.route("POST", kChat, slow);
  // The server will not end this stream, so the client's limits have to; short ones passed in here
  // keep the test quick.
  ASSERT_TRUE(chat("r1", {10s, 1s}).ok());
  auto got = events();
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], R"(token-chat-chunk-r1 "data: early\n\n")");
  EXPECT_TRUE(got[1].starts_with("token-chat-error-r1 \"Timeout")) << got[1];
  EXPECT_EQ(got[2], R"(token-chat-done-r1 "")");
}

TEST_F(Chat, ARefusedRequestSendsTheBodyAsErrorWithoutDone) {
  constexpr const char* kRateLimited = R"({"error":{"message":"rate limited","code":429}})";
  gateway.route("POST", kChat, HttpResponse::json(429, kRateLimited));
  auto got = chat();
  ASSERT_FALSE(got.ok());
  // The body goes into the error text as received and without the status, unlike the user-token
  // and model errors. In the event the same body is a JSON string with its quotes escaped, not a
  // nested object.
  EXPECT_EQ(got.error(), std::string("对话请求失败: ") + kRateLimited);
  EXPECT_EQ(events(), Events{"token-chat-error-r1 " + json::to_text(Value(kRateLimited))});
}

TEST_F(Chat, ARefusalWhoseBodyNeverEndsStopsAtItsLimit) {
  // Refusal bodies have a far lower cap than the 8 MiB for ordinary replies. Once it is passed,
  // the limit's message takes the place of the body in both the event and the error.
  gateway.route("POST", kChat, HttpResponse::never_ending(500));
  auto got = chat();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "对话请求失败: response body is larger than 64 KiB");
  EXPECT_EQ(events(), Events{R"(token-chat-error-r1 "response body is larger than 64 KiB")"});
}

TEST_F(Chat, AnEmptyAnswerSendsOnlyDone) {
  gateway.route("POST", kChat, HttpResponse::text(200, ""));
  ASSERT_TRUE(chat().ok());
  EXPECT_EQ(events(), Events{R"(token-chat-done-r1 "")"});
}

// An id that makes an event name the page cannot receive silences the
// request, which still goes out and ends as usual.
TEST_F(Chat, AnIdOutsideTheEventAlphabetSendsNoEvents) {
  gateway.route("POST", kChat, HttpResponse::text(200, "data: x\n\n"));
  // Blanks of any width (a no-break space, the ideographic space), a line
  // separator and an emoji are neither letters nor digits.
  const std::vector<std::string> ids = {"r 1",      "r.1",      "r\n1",       "r\u00A01",
                                        "r\u30001", "r\u20281", "r\U0001F600"};
  // Each id goes through a success and a refusal, since chunk, done and error events must all stay
  // silent. The call's result is the same as with a usable id.
  for (const std::string& id : ids) {
    ASSERT_TRUE(chat(id).ok()) << id;
    gateway.route("POST", kChat, HttpResponse::json(500, "{}"));
    EXPECT_FALSE(chat(id).ok()) << id;
    // Puts the streaming answer back for the next id and for the accepted id after the loop.
    gateway.route("POST", kChat, HttpResponse::text(200, "data: x\n\n"));
  }
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(gateway.request_count(), 2 * ids.size());
  ASSERT_TRUE(chat("请求-1/a:b_c").ok()) << "letters of any script are allowed";
  EXPECT_EQ(app.payloads("token-chat-done-请求-1/a:b_c"), Events{R"("")"});
}

TEST_F(Chat, NoEventWhenNothingWasAnswered) {
  {
    // The block ends the redirection, so the call below would reach the fake gateway if the
    // missing key did not stop it. Otherwise the count of zero at the end would prove little.
    fakes::EnvGuard closed("NEW_API_BASE", "http://127.0.0.1:1");
    auto got = chat();
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().starts_with("请求失败: ")) << got.error();
  }
  // A null key counts as no key. This error is a service error in JSON form, while the transport
  // error above is plain text.
  home.store({{"newapi_token", nullptr}});
  auto got = chat();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            testing::err_text("TOKEN_NOT_FOUND", "未找到 New API Token，请先购买套餐", false));
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(gateway.request_count(), 0u);
}

}  // namespace
}  // namespace tw::commands::token
