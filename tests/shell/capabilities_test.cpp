#include "platform/shell/capabilities.h"

#include <gtest/gtest.h>

#include "platform/shell/app_context.h"
#include "tests/shell/fixture.h"

namespace tw::shell {
namespace {

// The capability set as shipped in frontend/app-config.
const CapabilitySet& shipped() {
  static const AppContext ctx = [] {
    auto r = generate_context(fixture_data());
    EXPECT_TRUE(r) << r.error();
    return std::move(*r);
  }();
  return ctx.capabilities;
}

TEST(Capabilities, ShippedSetGrantsMainAndPopupTheirOperations) {
  EXPECT_EQ(shipped().operations_of("main").size(), 110u);
  EXPECT_EQ(
      shipped().operations_of("popup-window"),
      (std::vector<std::string>{"plugin:event|emit", "plugin:event|listen", "plugin:shell|open",
                                "plugin:window|close", "plugin:window|current_monitor",
                                "plugin:window|start_dragging"}));
  EXPECT_TRUE(shipped().operations_of("chat-window").empty());
  EXPECT_TRUE(shipped().operations_of("login").empty());
  EXPECT_EQ(shipped().operation_count(), 110u);
}

TEST(Capabilities, CheckByWindowOperationAndOrigin) {
  struct Case {
    const char* window;
    const char* op;
    bool app_origin;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "plugin:window|close", true, true},
      {"main", "plugin:window|set_title", true, true},
      {"main", "plugin:window|minimize", true, true},
      {"main", "plugin:window|toggle_maximize", true, true},
      {"main", "plugin:window|start_resize_dragging", true, true},
      {"main", "plugin:webview|create_webview_window", true, true},
      {"main", "plugin:event|emit_to", true, true},
      {"main", "plugin:event|unlisten", true, true},
      {"main", "plugin:dialog|open", true, true},
      {"main", "plugin:autostart|is_enabled", true, true},
      {"main", "plugin:log|log", true, true},
      {"main", "plugin:app|version", true, true},
      {"main", "plugin:window|set_size", true, false},
      {"main", "plugin:window|center", true, false},
      {"main", "plugin:webview|create_webview", true, false},
      {"main", "plugin:shell|execute", true, false},
      {"main", "plugin:app|app_hide", true, false},
      {"main", "plugin:window|close", false, false},  // a remote page in main
      {"popup-window", "plugin:window|close", true, true},
      {"popup-window", "plugin:event|emit", true, true},
      {"popup-window", "plugin:shell|open", true, true},
      {"popup-window", "plugin:window|start_dragging", true, true},
      {"popup-window", "plugin:window|set_title", true, false},
      {"popup-window", "plugin:window|hide", true, false},
      {"popup-window", "plugin:window|show", true, false},
      {"popup-window", "plugin:event|unlisten", true, false},
      {"popup-window", "plugin:event|emit_to", true, false},
      {"popup-window", "plugin:event|emit", false, false},
      {"chat-window", "plugin:window|close", true, false},
      {"chat-window", "plugin:event|listen", false, false},
      {"login", "plugin:shell|open", true, false},
      {"Main", "plugin:window|close", true, false},  // labels match as a whole
      {"main", "plugin:window|close ", true, false},
  };
  for (const auto& c : cases) {
    auto st = shipped().check(c.op, c.window, c.app_origin);
    EXPECT_EQ(st.ok(), c.allowed) << c.window << " " << c.op << " " << c.app_origin;
    if (!st.ok()) {
      EXPECT_EQ(st.error(), std::string(c.op) + " not allowed by ACL");
    }
  }
}

TEST(Capabilities, ManifestFormsAndErrors) {
  auto set = CapabilitySet::from_json(
      R"({"sets": {"a:default": ["b:default", "plugin:x|y"], "b:default": ["core:window:allow-start-resize-dragging"]}})",
      {R"({"windows": ["w1", "w2"], "permissions": ["a:default", "shell:allow-open"]})"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->operations_of("w2"),
            (std::vector<std::string>{"plugin:shell|open", "plugin:window|start_resize_dragging",
                                      "plugin:x|y"}));

  auto unknown = CapabilitySet::from_json(R"({"sets": {}})",
                                          {R"({"windows": ["w"], "permissions": ["nope"]})"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown permission nope");

  auto loop = CapabilitySet::from_json(R"({"sets": {"a": ["b"], "b": ["a"]}})",
                                       {R"({"windows": ["w"], "permissions": ["a"]})"});
  EXPECT_FALSE(loop);
  EXPECT_FALSE(CapabilitySet::from_json("not json", {}));
}

}  // namespace
}  // namespace tw::shell
