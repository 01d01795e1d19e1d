#pragma once
// What the skill registry tests share: a fake registry on 127.0.0.1 that
// serves the REST API, the backend's query and its downloads at one origin,
// a client pointed at it that records its retry waits instead of sleeping,
// and the family's command table wired to that client.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/command_table.h"
#include "base/json.h"
#include "commands/skills/commands.h"
#include "commands/skills/registry.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::skills::testing {

using fakes::HttpRequest;
using fakes::HttpResponse;
using sdk::testing::LogCapture;

class FakeRegistry {
 public:
  FakeRegistry()
      : provider_(server.url("/api/v1"), RegistryEndpoints::at(server.url("")),
                  [this](std::chrono::seconds d) {
                    std::lock_guard lock(mutex_);
                    waits_.push_back(d.count());
                  }) {}

  const BrambleportProvider& provider() const { return provider_; }
  std::vector<long long> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  // Requests to `path` (without the query), in arrival order.
  std::vector<HttpRequest> requests_to(std::string_view path) const {
    std::vector<HttpRequest> out;
    for (auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // Answers `path` with `answers` in turn, the last one from then on.
  void answer_in_turn(std::string method, std::string path, std::vector<HttpResponse> answers) {
    auto turn = std::make_shared<std::size_t>(0);
    auto mutex = std::make_shared<std::mutex>();
    server.route(std::move(method), std::move(path),
                 [answers = std::move(answers), turn, mutex](const HttpRequest&) {
                   std::lock_guard lock(*mutex);
                   const std::size_t i = std::min(*turn, answers.size() - 1);
                   ++*turn;
                   return answers[i];
                 });
  }

  fakes::HttpServer server;

 private:
  BrambleportProvider provider_;
  mutable std::mutex mutex_;
  std::vector<long long> waits_;
};

// The family's commands on the fake registry, answered on the test's thread.
class SkillCommands {
 public:
  explicit SkillCommands(const FakeRegistry& registry) {
    register_commands(table_,
                      [&registry]() -> const BrambleportProvider& { return registry.provider(); });
  }
  fakes::RecordingResponder::Answer call(const std::string& name, json::Value args) {
    auto [inv, responder] = fakes::make_call(name, std::move(args));
    cmd::Context ctx{&app_, nullptr, nullptr};
    EXPECT_TRUE(table_.dispatch(std::move(inv), ctx)) << name;
    auto answer = responder->answer();
    EXPECT_TRUE(answer.has_value()) << name;
    return answer.value_or(fakes::RecordingResponder::Answer{false, "\"no answer\""});
  }
  const cmd::CommandTable& table() const { return table_; }

 private:
  cmd::CommandTable table_;
  fakes::RecordingApp app_;
};

// The text of a command's answer that is a JSON string.
inline std::string text_of(const std::string& answer_json) {
  return json::Value::parse(answer_json).get<std::string>();
}

// The Warn lines of the retries, as logged.
inline std::vector<std::string> retry_lines(const std::string& log) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = log.find("[Brambleport] HTTP ", at)) != std::string::npos) {
    const auto end = log.find('\n', at);
    out.push_back(log.substr(at, end - at));
    at = end;
  }
  return out;
}

// A command that fails: what the registry answers at `path` in turn, how the
// command's error text starts, and how many requests it took (every one after
// the first is a logged retry).
struct FailureCase {
  std::string name;
  std::vector<HttpResponse> answers;
  std::string error;
  std::size_t requests;
};

inline void expect_failures(const std::string& path, const std::string& command,
                            const json::Value& args, const std::vector<FailureCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    LogCapture log;
    registry.answer_in_turn("GET", path, c.answers);
    SkillCommands commands(registry);
    auto answer = commands.call(command, args);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer.json).rfind(c.error, 0), 0u) << answer.json;
    EXPECT_EQ(registry.server.request_count(), c.requests);
    EXPECT_EQ(retry_lines(log.text()).size(), c.requests - 1);
  }
}

}  // namespace tw::commands::skills::testing
