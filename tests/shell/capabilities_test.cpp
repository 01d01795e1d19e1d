/*
 * Checks which shell operations each window may call, both in the shipped capability set and in
 * small sets written inline. shipped() builds the shipped set once and shares it;
 * main_operations() is a separate list of what the main window should have, so a grant added to or
 * lost from the configuration fails the comparison. The table test asks check() for single
 * decisions, and the last test covers how from_json expands names and when it fails.
 */
#include "platform/shell/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/shell/app_context.h"
#include "tests/shell/fixture.h"

namespace tw::shell {
namespace {

// The capability set as shipped in frontend/app-config.
const CapabilitySet& shipped() {
  // Built on first use and kept for the rest of the run, which keeps the returned reference valid.
  // The lambda gives a place to report an error before the value is moved out.
  static const AppContext ctx = [] {
    auto r = generate_context(fixture_data());
    EXPECT_TRUE(r) << r.error();
    return std::move(*r);
  }();
  return ctx.capabilities;
}

// Every operation the main window is granted, group by group.
std::vector<std::string> main_operations() {
  // Each word is joined to its group: close under window becomes plugin:window|close. Adjacent
  // literals are concatenated, so a line that continues needs its trailing space, or two names
  // fuse into one.
  const std::pair<const char*, const char*> groups[] = {
      {"app",
       "version name shell_version identifier bundle_type register_listener remove_listener"},
      {"event", "listen unlisten emit emit_to"},
      {"image", "new from_bytes from_path rgba size"},
      {"menu",
       "new append prepend insert remove remove_at items get popup create_default "
       "set_as_app_menu set_as_window_menu text set_text is_enabled set_enabled set_accelerator "
       "set_as_windows_menu_for_nsapp set_as_help_menu_for_nsapp is_checked set_checked "
       "set_icon"},
      {"path", "resolve_directory resolve normalize join dirname extname basename is_absolute"},
      {"resources", "close"},
      {"tray",
       "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
       "set_temp_dir_path set_icon_as_template set_show_menu_on_left_click"},
      {"webview",
       "get_all_webviews webview_position webview_size internal_toggle_devtools "
       "create_webview_window"},
      {"window",
       "get_all_windows scale_factor inner_position outer_position inner_size outer_size "
       "is_fullscreen is_minimized is_maximized is_focused is_decorated is_resizable "
       "is_maximizable is_minimizable is_closable is_visible is_enabled title current_monitor "
       "primary_monitor monitor_from_point available_monitors cursor_position theme "
       "is_always_on_top internal_toggle_maximize close hide maximize minimize set_focus "
       "set_title show start_dragging start_resize_dragging toggle_maximize unmaximize"},
      {"shell", "open"},
      {"dialog", "ask confirm message open save"},
      {"autostart", "enable disable is_enabled"},
      {"log", "log"},
  };
  std::vector<std::string> out;
  for (const auto& [group, ops] : groups) {
    std::istringstream words(ops);
    for (std::string op; words >> op;)
      out.push_back("plugin:" + std::string(group) + "|" + op);
  }
  // The comparison with operations_of is element by element, so this list has to be in the same
  // sorted order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Capabilities, ShippedSetGrantsMainAndPopupTheirOperations) {
  // Guards the list itself first: a fused or dropped word would change the count.
  ASSERT_EQ(main_operations().size(), 110u);
  EXPECT_EQ(shipped().operations_of("main"), main_operations());
  EXPECT_EQ(
      shipped().operations_of("popup-window"),
      (std::vector<std::string>{"plugin:event|emit", "plugin:event|listen", "plugin:shell|open",
                                "plugin:window|close", "plugin:window|current_monitor",
                                "plugin:window|start_dragging"}));
  EXPECT_TRUE(shipped().operations_of("chat-window").empty());
  EXPECT_TRUE(shipped().operations_of("login").empty());
  // Distinct operations are counted, not grants: the popup's six are also among main's, so the
  // total is 110 and not 116.
  EXPECT_EQ(shipped().operation_count(), 110u);
}

TEST(Capabilities, CheckByWindowOperationAndOrigin) {
  struct Case {
    const char* window;
    const char* op;
    bool app_origin;
    bool allowed;
  };
  // A call passes only if the window is granted the operation and the page is of the application's
  // own origin. So plugin:window|close is refused to main from a remote page, and
  // plugin:window|set_title to the popup although main has it. Nothing is trimmed or case-folded,
  // as the trailing space and the capital M show.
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
    // check takes the operation first and the window second, the reverse of the table; both are
    // strings, so a swap would still compile.
    auto st = shipped().check(c.op, c.window, c.app_origin);
    EXPECT_EQ(st.ok(), c.allowed) << c.window << " " << c.op << " " << c.app_origin;
    if (!st.ok()) {
      EXPECT_EQ(st.error(), std::string(c.op) + " not allowed by ACL");
    }
  }
}

TEST(Capabilities, ManifestFormsAndErrors) {
  // A set may name other sets. a:default expands to b:default and plugin:x|y, and b:default to
  // core:window:allow-start-resize-dragging, which becomes plugin:window|start_resize_dragging:
  // core: and allow- fall away and hyphens turn into underscores. A name already in the plugin
  // form is kept. The second listed window, w2, gets the full result, in sorted order.
  auto set = CapabilitySet::from_json(
      R"({"sets": {"a:default": ["b:default", "plugin:x|y"], "b:default": ["core:window:allow-start-resize-dragging"]}})",
      {R"({"windows": ["w1", "w2"], "permissions": ["a:default", "shell:allow-open"]})"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->operations_of("w2"),
            (std::vector<std::string>{"plugin:shell|open", "plugin:window|start_resize_dragging",
                                      "plugin:x|y"}));

  // An unknown name fails the whole load instead of being skipped.
  auto unknown = CapabilitySet::from_json(R"({"sets": {}})",
                                          {R"({"windows": ["w"], "permissions": ["nope"]})"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown permission nope");

  // a and b name each other, so expansion has to end in an error rather than recurse without end.
  auto loop = CapabilitySet::from_json(R"({"sets": {"a": ["b"], "b": ["a"]}})",
                                       {R"({"windows": ["w"], "permissions": ["a"]})"});
  EXPECT_FALSE(loop);
  EXPECT_FALSE(CapabilitySet::from_json("not json", {}));
}

}  // namespace
}  // namespace tw::shell
