#include "base/deploy_log.h"

#include <gtest/gtest.h>

#include "base/events.h"
#include "tests/fakes/recording.h"

namespace tw {
namespace {

TEST(DeployLog, PayloadShapes) {
  fakes::RecordingApp app;
  emit_deploy_log(app, "");
  emit_deploy_log(app, "下载完成 ✅");
  emit_deploy_log_i18n(app, "", "cli.gateway_started");
  emit_deploy_log_i18n(app, "端口 18789", "cli.port", json::Value{{"port", 18789}, {"a", "b"}});
  auto events = app.events();
  ASSERT_EQ(events.size(), 4u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "deploy:log");
    EXPECT_EQ(e.window, "");  // every window
  }
  EXPECT_EQ(events[0].payload, R"({"line":""})");
  EXPECT_EQ(events[1].payload, R"({"line":"下载完成 ✅"})");
  EXPECT_EQ(events[2].payload, R"({"line":"","i18n_key":"cli.gateway_started"})");
  EXPECT_EQ(events[3].payload,
            R"({"line":"端口 18789","i18n_key":"cli.port","i18n_params":{"a":"b","port":18789}})");
}

TEST(EventNames, AllowedCharacters) {
  // Letters and numbers of any script: Han, accented Latin, Arabic-Indic
  // digits, a Roman numeral, a superscript two.
  for (const char* ok : {"deploy:log", "token-chat-chunk-abc_1", "a/b", "事件", "çé", "x\u0663",
                         "\u216B", "x\u00B2"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  // Blanks of every width, separators, symbols, punctuation and controls are
  // not, nor is anything that is not well-formed UTF-8 (an overlong "/", an
  // encoded surrogate).
  for (const char* bad : {"", "deploy log", "a.b", "x\n", "\xFF", "a\u00A0b", "a\u3000b",
                          "a\u2028b", "a\u2029b", "a\U0001F600", "a\u00ADb", "a\u00BFb", "a\u0085b",
                          "a\u200Bb", "a\xC0\xAF", "a\xED\xA0\x80"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace tw
