#pragma once
// What command tests against the fake platform share: the fake deployed in a
// HOME of the test's own, one family's commands in a table, calls answered on
// the test's thread, and the events the commands sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/command_table.h"
#include "base/json.h"
#include "platform/host/process.h"
#include "tests/fakes/recording.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::testing {

using sdk::testing::LogCapture;
using sdk::testing::PlatformHome;
using sdk::testing::slurp;
using sdk::testing::write_text;

template <void (*Register)(cmd::CommandTable&)>
class PlatformCommandsFor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sdk::testing::machine_node().empty()) << "the tests need node on PATH";
    home.deploy();
    host::set_process_path(std::nullopt);
    Register(table);
  }
  void TearDown() override { host::set_process_path(std::nullopt); }

  // The call's answer, given on this thread (no run time in the context).
  fakes::RecordingResponder::Answer call(const std::string& name,
                                         json::Value args = json::Value::object()) {
    auto [inv, responder] = fakes::make_call(name, std::move(args));
    cmd::Context ctx{&app, nullptr, nullptr};
    EXPECT_TRUE(table.dispatch(std::move(inv), ctx)) << name;
    auto answer = responder->answer();
    EXPECT_TRUE(answer.has_value()) << name;
    return answer.value_or(fakes::RecordingResponder::Answer{false, "\"no answer\""});
  }

  std::vector<json::Value> deploy_logs() const {
    std::vector<json::Value> out;
    for (const auto& p : app.payloads("deploy:log"))
      out.push_back(json::Value::parse(p));
    return out;
  }
  std::vector<std::string> deploy_lines() const {
    std::vector<std::string> out;
    for (const auto& p : deploy_logs())
      out.push_back(p.at("line"));
    return out;
  }
  std::vector<std::string> deploy_errors() const { return app.payloads("deploy:error"); }

  void config(const json::Value& doc) { write_text(home.config_file(), json::to_text(doc)); }
  json::Value config() const { return json::Value::parse(slurp(home.config_file())); }

  PlatformHome home;
  fakes::RecordingApp app;
  cmd::CommandTable table;
};

inline std::string text_json(std::string_view s) {
  return json::to_text(json::Value(std::string(s)));
}

}  // namespace tw::commands::testing
