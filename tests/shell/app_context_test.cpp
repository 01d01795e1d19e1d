/*
 * Checks the start-up data of the desktop shell: the context generated from the fixture's
 * configuration, the parsing of single window records, the test for the app's own origin, and the
 * sized thread that runs a body and reports how it went. The tests share no state; the calls under
 * test report failure through a result that has to be checked before its value or error is read.
 */
#include "platform/shell/app_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/shell/context_thread.h"
#include "tests/shell/fixture.h"

namespace tw::shell {
namespace {

TEST(AppContext, ShippedConfigurationDescribesMain) {
  auto ctx = generate_context(fixture_data());
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->identity.product_name, "TidewickTool");
  EXPECT_EQ(ctx->identity.version, "1.5.2");
  EXPECT_EQ(ctx->identity.identifier, "com.mossbay.tidewick");
  // Folds the three version parts into one number: 1 * 10000 + 5 * 100 + 2 is 10502, matching the
  // "1.5.2" above.
  EXPECT_EQ(ctx->package.major * 10000 + ctx->package.minor * 100 + ctx->package.patch, 10502);
  EXPECT_EQ(ctx->package.description, "Tidewick 一键安装部署工具");
  // RGBA takes four bytes a pixel, so 1024 bytes are 256 pixels, as in a 16 by 16 icon.
  EXPECT_EQ(ctx->default_icon.rgba.size(), 1024u);
  ASSERT_EQ(ctx->windows.size(), 1u);
  const WindowConfig& w = ctx->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(908, 688));
  EXPECT_EQ(w.min_width, 820);
  EXPECT_EQ(w.min_height, 620);
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_TRUE(w.center && w.resizable && w.transparent && w.visible && w.focus);
  EXPECT_FALSE(w.decorations || w.shadow || w.maximized || w.always_on_top);
  EXPECT_EQ(w.title, "Tidewick Deployment Assistant");
}

// A wrong type rejects the whole record instead of falling back to a default: 1 is no boolean, and
// a width of 0 is refused although it is a number. Only `label` proves to be required.
TEST(AppContext, WindowRecordsRejectWrongTypes) {
  EXPECT_FALSE(window_config_from_json(json::Value::array()));
  EXPECT_FALSE(window_config_from_json({{"url", "x"}}));  // no label
  EXPECT_FALSE(window_config_from_json({{"label", "a"}, {"width", "wide"}}));
  EXPECT_FALSE(window_config_from_json({{"label", "a"}, {"decorations", 1}}));
  EXPECT_FALSE(window_config_from_json({{"label", "a"}, {"width", 0}}));
  // An explicit null counts as an absent field, so `x` stays unset and the record is accepted.
  auto ok = window_config_from_json({{"label", "a"}, {"width", 360}, {"x", nullptr}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 360);
  EXPECT_FALSE(ok->x);
}

TEST(AppContext, OriginAndWindowAddresses) {
  struct Case {
    const char* uri;
    bool app;
  };
  const Case cases[] = {
      {"tidewick://localhost/index.html", true},
      {"tidewick://localhost", true},
      {"TIDEWICK://LOCALHOST/#/popup", true},
      {"tidewick://localhost?x=1", true},
      {"tidewick://localhost.evil.example/index.html", false},
      {"tidewick://localhost:80/", false},
      {"tidewick://user@localhost/", false},
      {"http://localhost/index.html", false},
      {"http://127.0.0.1:18789/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_app_origin(c.uri), c.app) << c.uri;
  // A relative address is placed under the app's origin with query and fragment kept, a leading
  // slash isn't doubled, and an address with a scheme of its own passes through unchanged.
  EXPECT_EQ(resolve_window_url("index.html#/popup?config=1"),
            "tidewick://localhost/index.html#/popup?config=1");
  EXPECT_EQ(resolve_window_url("/index.html"), "tidewick://localhost/index.html");
  EXPECT_EQ(resolve_window_url("http://127.0.0.1:1/"), "http://127.0.0.1:1/");
}

// The result has two levels: the outer one tells whether the thread could be created, the inner
// bool whether the body ended without throwing. `ran` is read straight after the call, so the call
// must not return before the body is done.
TEST(AppContext, ContextThreadRunsTheBodyOrStopsWithTheStartUpMessage) {
  bool ran = false;
  auto done = run_on_sized_thread("tw-gen-context", kContextThreadStack, [&] { ran = true; });
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(*done && ran);

  // Throws an int, which a handler for `std::exception` would miss. An exception that left the
  // thread function would end the process through `std::terminate`.
  auto threw = run_on_sized_thread("tw-gen-context", kContextThreadStack, [] { throw 1; });
  ASSERT_TRUE(threw);
  EXPECT_FALSE(*threw);

  // No system can give a thread a stack this large.
  auto refused = run_on_sized_thread("tw-gen-context", SIZE_MAX / 2, [] {});
  // The message says 8MiB although this call asked for far more: the size in it is fixed text, not
  // taken from the argument.
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), ::testing::MatchesRegex("unable to create thread with 8MiB stack: "
                                                       "[A-Za-z ]+ \\(os error [0-9]+\\)"));
}

}  // namespace
}  // namespace tw::shell
