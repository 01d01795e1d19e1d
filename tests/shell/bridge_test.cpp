/*
 * Sends JSON call messages through a Bridge and checks the single answer to each. The fixture
 * fills a capability set, a table of shell operations and a table of commands; call() hands over a
 * message with its Caller, waits for the CountingResponder and returns what it got. The expected
 * answers fix an order of checks: the page's origin first, then size and nesting, then decoding,
 * and for plugin operations permission before lookup. One test compares the answers with a
 * reference reading built on nlohmann's parser.
 */
#include "platform/shell/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/json_strict.h"
#include "base/runtime.h"
#include "platform/shell/app_context.h"
#include "tests/shell/fixture.h"

namespace tw::shell {
namespace {

// Records every delivery, so a second answer would show.
class CountingResponder final : public cmd::Responder {
 public:
  struct Answer {
    bool ok;
    std::string json;
  };
  std::vector<Answer> answers() {
    std::lock_guard lock(mu_);
    return answers_;
  }
  // The predicate is tested before the first sleep, so an answer already delivered inside handle()
  // is not missed; after 10 seconds without one the result is false.
  bool wait_for_answer() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !answers_.empty(); });
  }

 protected:
  void deliver(bool ok, std::string json) override {
    std::lock_guard lock(mu_);
    answers_.push_back({ok, std::move(json)});
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

struct BridgeFixture : ::testing::Test {
  BridgeFixture() {
    auto ctx = generate_context(fixture_data());
    EXPECT_TRUE(ctx) << ctx.error();
    caps = std::move(ctx->capabilities);
    table.add(
        "echo", cmd::Mode::Sync, [](std::string s) { return s; }, cmd::Arg<std::string>("text"));
    table.add(
        "keep", cmd::Mode::Sync, [](json::Value v) { return v; }, cmd::Arg<json::Value>("v"));
    table.add(
        "slow_echo", cmd::Mode::Async, [](std::string s) { return s; },
        cmd::Arg<std::string>("text"));
    ops.add("plugin:window|close", [this](OpCall& call) {
      seen_window = call.window;
      call.responder->resolve("null");
      call.responder->resolve("\"again\"");  // a second answer must go nowhere
    });
  }

  // Uses a fresh responder for each call, so answers to different calls cannot mix. If none came,
  // the failure is recorded and a failed placeholder with empty text is returned instead of
  // indexing an empty vector.
  CountingResponder::Answer call(std::string_view message, Caller caller) {
    auto responder = std::make_shared<CountingResponder>();
    bridge.handle(message, caller, responder);
    EXPECT_TRUE(responder->wait_for_answer()) << message;
    auto answers = responder->answers();
    EXPECT_EQ(answers.size(), 1u) << message;
    return answers.empty() ? CountingResponder::Answer{false, ""} : answers[0];
  }

  // Declaration order matters: bridge is initialised from the members above it and destroyed
  // before them. It is built while caps and ops are still empty, since the constructor body runs
  // after the member initialisers, so entries added there or later in a test must still be visible
  // through it.
  CapabilitySet caps;
  OperationTable ops;
  cmd::CommandTable table;
  Runtime runtime;
  std::string seen_window;
  Bridge bridge{caps, ops, [this](cmd::Invocation inv) {
                  cmd::Context ctx{nullptr, &runtime, nullptr};
                  return table.dispatch(std::move(inv), ctx);
                }};
};

const Caller kMain{"main", true};
const Caller kPopup{"popup-window", true};
const Caller kRemote{"chat-window", false};
// An answer is JSON text, so the expected string carries its own quotes.
constexpr const char* kRefused = R"("calls from this page are not allowed by ACL")";

// "[[[...1...]]]" nested `depth` levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST_F(BridgeFixture, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* message;
    Caller caller;
    bool ok;
    // Null where only the refusal counts and its text is left open.
    const char* json;
  };
  // Two rows show that permission comes before lookup: plugin:menu|new is granted and gets as far
  // as "not found", while plugin:nothing|here is stopped by the ACL. Commands such as echo need no
  // grant, so the popup may call it too.
  const Case cases[] = {
      {R"({"cmd":"echo","args":{"text":"hi"}})", kMain, true, R"("hi")"},
      {R"({"cmd":"slow_echo","args":{"text":"later"}})", kMain, true, R"("later")"},
      {R"({"cmd":"echo","args":{"text":"from popup"}})", kPopup, true, R"("from popup")"},
      {R"({"cmd":"echo","args":{}})", kMain, false, R"("command echo missing required key text")"},
      {R"({"cmd":"missing"})", kMain, false, R"("Command missing not found")"},
      {R"({"cmd":"plugin:window|close","args":{}})", kMain, true, "null"},
      {R"({"cmd":"plugin:window|close"})", kPopup, true, "null"},
      {R"({"cmd":"plugin:window|set_title","args":{"value":"x"}})", kPopup, false,
       R"("plugin:window|set_title not allowed by ACL")"},
      // Granted but not offered by this shell.
      {R"({"cmd":"plugin:menu|new"})", kMain, false, R"("Command plugin:menu|new not found")"},
      {R"({"cmd":"plugin:nothing|here"})", kMain, false,
       R"("plugin:nothing|here not allowed by ACL")"},
      // A page of another origin reaches nothing, whatever the message says;
      // its message is not even read.
      {R"({"cmd":"echo","args":{"text":"x"},"window":"main"})", kRemote, false, kRefused},
      {R"({"cmd":"plugin:window|close","window":"main"})", kRemote, false, kRefused},
      {R"({"cmd":"echo","args":{"text":"x"}})", Caller{"main", false}, false, kRefused},
      {"not json", kRemote, false, kRefused},
      {"not json", kMain, false, nullptr},
      {R"({"cmd":5})", kMain, false, nullptr},
      {R"(["echo"])", kMain, false, nullptr},
  };
  for (const auto& c : cases) {
    auto answer = call(c.message, c.caller);
    EXPECT_EQ(answer.ok, c.ok) << c.message;
    if (c.json) {
      EXPECT_EQ(answer.json, c.json) << c.message;
    }
  }
}

// Size and nesting are checked before anything is decoded, for every page:
// a deeply nested message used to end the whole program.
TEST_F(BridgeFixture, OversizedAndDeeplyNestedCallsAreRefusedBeforeDecoding) {
  const std::string deep = R"({"cmd":"echo","args":{"text":"x","more":)" + nested(1'000'000) + "}}";
  // The message object and args add two levels: 126 arrays make 128, just allowed, and 127 make
  // 129, one too many.
  const std::string at_limit = R"({"cmd":"echo","args":{"text":"ok","more":)" + nested(126) + "}}";
  const std::string over_limit = R"({"cmd":"echo","args":{"text":"x","more":)" + nested(127) + "}}";
  // Brackets inside a string are text, not nesting, so 500 of them pass.
  const std::string brackets_in_text = R"({"cmd":"echo","args":{"text":")" + nested(500) + R"("}})";
  std::string huge = R"({"cmd":"echo","args":{"text":")";
  // The text alone uses up the whole allowance, so the wrapper around it takes the message over
  // the limit.
  huge += std::string(kMaxCallBytes, 'a') + R"("}})";
  struct Case {
    const std::string* message;
    Caller caller;
    bool ok;
    std::string json;
  };
  const std::string deep_text = R"("call refused: nested deeper than 128 levels")";
  const Case cases[] = {
      {&deep, kMain, false, deep_text},
      {&deep, kPopup, false, deep_text},
      {&deep, kRemote, false, kRefused},
      {&over_limit, kMain, false, deep_text},
      {&at_limit, kMain, true, R"("ok")"},
      {&brackets_in_text, kMain, true, json::to_text(json::Value(nested(500)))},
      {&huge, kMain, false, R"("call refused: larger than 16777216 bytes")"},
      {&huge, kRemote, false, kRefused},
  };
  for (const auto& c : cases) {
    auto answer = call(*c.message, c.caller);
    EXPECT_EQ(answer.ok, c.ok) << c.message->substr(0, 60);
    EXPECT_EQ(answer.json, c.json) << c.message->substr(0, 60);
  }
}

// How the bridge answered a call to "keep" when it read every call with
// nlohmann's parser after a look at the nesting: the reference for the
// faster reading.
CountingResponder::Answer answer_of_the_usual_reading(const std::string& message) {
  // Nesting is tested before parsing, so a message both too deep and malformed gets the nesting
  // answer, as the one with an unclosed bracket before nested(200) does.
  if (json::nested_deeper_than(message))
    return {false, R"("call refused: nested deeper than 128 levels")"};
  // The last argument turns exceptions off: bad input yields a discarded value instead.
  auto parsed = json::Value::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string())
    return {false, R"("malformed call: expected {\"cmd\": name, \"args\": object}")"};
  // With a repeated key the last one wins, so the message with cmd "keep" and then "other" is
  // answered as an unknown command "other".
  const std::string name = parsed["cmd"].get<std::string>();
  if (name != "keep") return {false, json::to_text(json::Value(command_not_found(name)))};
  // An absent args reads as null and so ends in the same missing-key answer as args given as null
  // or as [1].
  const json::Value args = parsed.value("args", json::Value());
  if (!args.is_object() || !args.contains("v"))
    return {false, R"("command keep missing required key v")"};
  return {true, json::to_text(args["v"])};
}

// Every call reads as it did with nlohmann's parser alone: the same values,
// the same errors, the same limits, whichever reader takes it.
TEST_F(BridgeFixture, CallsReadAsTheUsualParserReadsThem) {
  const auto keep = [](const std::string& v) { return R"({"cmd":"keep","args":{"v":)" + v + "}}"; };
  // The number rows sit at the edges of the types: 18446744073709551615 fits an unsigned 64-bit
  // integer, one more becomes a double, and 1e400 is beyond a double, which fails the parse. The
  // string rows mix valid escapes with lone surrogates, raw control characters and invalid UTF-8;
  // other rows try duplicate keys, a byte order mark, trailing text and the depth limit.
  const std::vector<std::string> messages = {
      keep(R"([0, -0, 1, -1, 1.5, -0.0, 1e2, 1e-400, 18446744073709551615])"),
      keep("[18446744073709551616, -9223372036854775809, 1e400]"),
      keep(R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u007f", "\u00e9\u4e2d\uD83D\uDE00"])"),
      keep("\"caf\\u00e9 \xC3\xA9 \xF0\x9F\x98\x80 \x7F\""),
      keep(R"("\uD800")"),
      keep(R"("\uDC00")"),
      keep(R"("\uD800\u0041")"),
      keep("\"\x01\""),
      keep("\"a\nb\""),
      keep("\"\xC0\x80\""),
      keep("\"\xED\xA0\x80\""),
      keep(R"({"a":1,"a":2})"),
      keep(R"({"a":1,})"),
      keep("[1 2]"),
      keep("01"),
      keep("nul"),
      "\xEF\xBB\xBF" + keep("1"),
      keep("1") + " x",
      keep("1") + " \r\n\t",
      R"({"cmd":"keep","args":{"v":1},"cmd":"other"})",
      R"({"cmd":"keep","args":[1]})",
      R"({"cmd":"keep","args":null})",
      R"({"args":{"v":1}})",
      R"({"cmd":null})",
      "[]",
      "",
      keep(nested(126)),
      keep(nested(127)),
      keep(nested(126) + ","),
      "[" + keep(nested(200)),
      keep("\"" + std::string(1 << 20, 'x') + "\\n\""),
  };
  for (const auto& message : messages) {
    const auto expected = answer_of_the_usual_reading(message);
    const auto answer = call(message, kMain);
    EXPECT_EQ(answer.ok, expected.ok) << message.substr(0, 80);
    EXPECT_EQ(answer.json, expected.json) << message.substr(0, 80);
  }
}

// An operation that throws answers its own call; the bridge goes on.
TEST_F(BridgeFixture, AThrowingOperationBecomesItsErrorAnswer) {
  // Added after the bridge was built, under a name main is granted, so the call passes the
  // permission check and reaches the throw.
  ops.add("plugin:window|hide", [](OpCall&) { throw std::runtime_error("no such window"); });
  auto answer = call(R"({"cmd":"plugin:window|hide"})", kMain);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"("no such window")");
  EXPECT_TRUE(call(R"({"cmd":"echo","args":{"text":"after"}})", kMain).ok);
}

TEST_F(BridgeFixture, TheCallerWindowComesFromTheShellNotTheMessage) {
  // The popup is granted close itself, so the call succeeds; the window key in the message is
  // ignored and the operation sees the label passed as the caller.
  auto answer = call(R"({"cmd":"plugin:window|close","window":"main"})", kPopup);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(seen_window, "popup-window");
}

}  // namespace
}  // namespace tw::shell
