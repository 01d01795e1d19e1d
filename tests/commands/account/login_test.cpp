// The login page's address, the hand-back read from the callback address,
// the navigation handler's decisions, and the page script in Node.js with a
// stand-in window.
#include "commands/account/login.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "commands/account/login_window.h"
#include "commands/account/service.h"
#include "commands/channels/union_id.h"
#include "tests/fakes/files.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/temp_dir.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::account {
namespace {

// A fixed callback host for the tests that call the parser, the navigation handler or the script
// builder directly. The window tests use hosts made by open_login_window instead.
constexpr const char* kHost = "cb-0123456789abcdef01234567.tidewick-login.invalid";
// An origin in its shortest form, with no path and no default port, because the navigation handler
// compares it with the origin of the current page.
constexpr const char* kService = "https://passport.example.test";

// Records what the login code asks of the application.
class FakeApp final : public AppHandle {
 public:
  struct Emitted {
    std::string event, payload, window;
  };
  // The overrides take the mutex, while the tests read the vectors without it, once the login call
  // has returned.
  void emit(std::string_view event, std::string payload, std::string_view window) override {
    std::lock_guard lock(mutex);
    emitted.push_back({std::string(event), std::move(payload), std::string(window)});
  }
  Status open_web_window(WebWindowOptions window) override {
    std::lock_guard lock(mutex);
    // The label is read here because the next use of window moves it away. An opening is recorded
    // even when open_result makes it fail.
    calls.push_back("open " + window.label);
    opened.push_back(std::move(window));
    return open_result;
  }
  void destroy_window(std::string_view label) override {
    std::lock_guard lock(mutex);
    calls.push_back("destroy " + std::string(label));
  }
  void clear_browsing_data(std::string_view label) override {
    std::lock_guard lock(mutex);
    calls.push_back("clear " + std::string(label));
  }
  std::mutex mutex;
  std::vector<Emitted> emitted;
  // Opening, clearing and destroying share one list so that tests can check their order; emitted
  // events are kept apart.
  std::vector<std::string> calls;
  std::vector<WebWindowOptions> opened;
  // Left at its default, this counts as success; a test assigns an error to make the opening fail.
  Status open_result;
};

TEST(LoginUrl, BaseThenTheFixedQuery) {
  EXPECT_EQ(
      login_page_url("https://passport.example.test/apiv2", 1111),
      "https://passport.example.test/apiv2/clientlogin?app_id=701&union_id=1111&version=1.5.2");
  EXPECT_EQ(login_page_url("http://127.0.0.1:9/apiv2", 65535),
            "http://127.0.0.1:9/apiv2/clientlogin?app_id=701&union_id=65535&version=1.5.2");
  // The origin has scheme and host in lower case and drops the default port 443, the path and the
  // query; a port such as 8080 stays. An address without a host gives an empty text, which cannot
  // equal the service's origin.
  EXPECT_EQ(origin_of("HTTPS://Passport.Example.test:443/apiv2/clientlogin?a=b"), kService);
  EXPECT_EQ(origin_of("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
  EXPECT_EQ(origin_of("about:blank"), "");
}

TEST(LoginHandBack, AddressTable) {
  const std::string h = kHost;
  struct Case {
    std::string address;
    bool intercepted;
    std::string token;
    std::int64_t expiry;
  };
  // The host must match whole, in either letter case, and the path exactly, while scheme and port
  // are ignored. The query is split before it is decoded, so a%2Bb%26c%3D gives "a+b&c=" and a
  // broken escape such as %zz stays as text. The last of repeated keys wins even if it is empty or
  // unreadable: expire_time=5 followed by abc gives 0. What follows "#" is not read.
  for (const Case& c : {
           Case{"https://" + h + "/login-callback?user_token=abc&expire_time=1767225600", true,
                "abc", 1767225600},
           Case{"http://" + h + "/login-callback?user_token=abc&expire_time=1", true, "abc", 1},
           Case{"https://" + h + ":8443/login-callback?user_token=abc", true, "abc", 0},
           Case{"https://CB-0123456789ABCDEF01234567.Tidewick-Login.INVALID/"
                "login-callback?user_token=x",
                true, "x", 0},
           Case{"https://" + h + "/login-callback", true, "", 0},
           Case{"https://" + h + "/login-callback?user_token=a+b", true, "a b", 0},
           Case{"https://" + h + "/login-callback?user_token=a%2Bb%26c%3D", true, "a+b&c=", 0},
           Case{"https://" + h + "/login-callback?user_token=%E4%BD%A0%zz", true, "你%zz", 0},
           Case{"https://" + h + "/login-callback?user_token=a&user_token=b", true, "b", 0},
           Case{"https://" + h + "/login-callback?user_token=a&user_token=", true, "", 0},
           Case{"https://" + h + "/login-callback?user_token&expire_time=5", true, "", 5},
           Case{"https://" + h + "/login-callback?expire_time=5&expire_time=abc&user_token=t", true,
                "t", 0},
           Case{"https://" + h + "/login-callback?user_token=t&other=1&&x#expire_time=9", true, "t",
                0},
           Case{"https://" + h + "/login-callback/?user_token=t", false, "", 0},
           Case{"https://" + h + "/Login-Callback?user_token=t", false, "", 0},
           Case{"https://" + h + "/?user_token=t", false, "", 0},
           Case{"https://" + h + "?user_token=t", false, "", 0},
           Case{"https://" + h + ".example.com/login-callback?user_token=t", false, "", 0},
           Case{"https://tidewick-login.invalid/login-callback?user_token=t", false, "", 0},
           Case{"https://passport.example.test/login-callback?user_token=t", false, "", 0},
           Case{"https://evil.test/?next=https://" + h + "/login-callback", false, "", 0},
           Case{"about:blank", false, "", 0},
           Case{"data:text/html,<a>", false, "", 0},
       }) {
    // A match needs no token: the bare callback address is intercepted with an empty one. An
    // address that is not intercepted leaves the payload at its defaults.
    HandBack b = read_hand_back(c.address, kHost);
    EXPECT_EQ(b.intercepted, c.intercepted) << c.address;
    EXPECT_EQ(b.payload.user_token, c.token) << c.address;
    EXPECT_EQ(b.payload.expire_time, c.expiry) << c.address;
  }
}

TEST(LoginHandBack, ExpiryTable) {
  struct Case {
    std::string value;  // as written in the query; "<none>" leaves the key out
    std::int64_t expiry;
  };
  // After decoding, the value must be one optional sign and then digits only, within 64 bits;
  // anything else gives 0, not the nearest limit. So %2B7 becomes "+7" and reads as 7, while
  // 9223372036854775808, one past the maximum, gives 0. A caller cannot tell a missing expiry from
  // an unreadable one.
  for (const Case& c : {
           Case{"1767225600", 1767225600},
           Case{"-5", -5},
           Case{"%2B7", 7},
           Case{"007", 7},
           Case{"9223372036854775807", INT64_MAX},
           Case{"-9223372036854775808", INT64_MIN},
           Case{"9223372036854775808", 0},
           Case{"-9223372036854775809", 0},
           Case{"abc", 0},
           Case{"", 0},
           Case{"<none>", 0},
           Case{"+", 0},
           Case{"-", 0},
           Case{"+-7", 0},
           Case{"--7", 0},
           Case{"%2B-5", 0},
           Case{"%2B%2B5", 0},
           Case{"-%2B5", 0},
           Case{"%207", 0},
           Case{"7+", 0},
           Case{"1.5", 0},
           Case{"1e3", 0},
           // A bare "+" in a query is a blank.
           Case{"+7", 0},
           Case{"0x10", 0},
       }) {
    // The token is the same in each case, so the expiry is the only thing that varies.
    std::string address = std::string("https://") + kHost + "/login-callback?user_token=t";
    if (c.value != "<none>") address += "&expire_time=" + c.value;
    EXPECT_EQ(read_hand_back(address, kHost).payload.expire_time, c.expiry) << c.value;
  }
}

TEST(LoginNavigation, HandBackFromTheServicePage) {
  const std::string page = std::string(kService) + "/apiv2/clientlogin?app_id=701";
  const std::string callback = std::string("https://") + kHost + "/login-callback";
  struct Case {
    const char* name;
    std::string target;
    std::string page;
    bool allowed;
    const char* payload;  // null: no event
    bool closes;
  };
  // Going to the callback address is refused whatever page asks for it, but only a page of the
  // service's own origin closes the window, and the event also needs a token with text. Port 8443
  // makes another origin, and so does having no page yet. With a trailing slash the address is no
  // callback, so it is allowed like an ordinary page.
  for (const Case& c : {
           Case{"sign-in", callback + "?user_token=a%2Bb&expire_time=1767225600", page, false,
                R"({"user_token":"a+b","expire_time":1767225600})", true},
           Case{"no token", callback + "?expire_time=5", page, false, nullptr, true},
           Case{"empty token", callback + "?user_token=&expire_time=5", page, false, nullptr, true},
           Case{"from another origin", callback + "?user_token=t", "https://evil.test/", false,
                nullptr, false},
           Case{"from the service on another port", callback + "?user_token=t",
                "https://passport.example.test:8443/", false, nullptr, false},
           Case{"before any page", callback + "?user_token=t", "", false, nullptr, false},
           Case{"ordinary page", std::string(kService) + "/apiv2/qr", page, true, nullptr, false},
           Case{"trailing slash", callback + "/?user_token=t", page, true, nullptr, false},
       }) {
    // A new recorder for each case keeps events and calls from adding up across the table.
    FakeApp app;
    EXPECT_EQ(on_login_navigation(app, c.target, c.page, kService, kHost), c.allowed) << c.name;
    if (c.payload) {
      ASSERT_EQ(app.emitted.size(), 1u) << c.name;
      EXPECT_EQ(app.emitted[0].event, "login-success");
      // The payload holds decoded values: a%2Bb in the address arrives as "a+b", and the expiry is
      // a JSON number.
      EXPECT_EQ(app.emitted[0].payload, c.payload);
      EXPECT_EQ(app.emitted[0].window, "") << "goes to every window";
    } else {
      EXPECT_TRUE(app.emitted.empty()) << c.name;
    }
    // The whole list is compared, so a case that closes must destroy the window exactly once, and
    // the others must not touch any window.
    EXPECT_EQ(app.calls,
              c.closes ? std::vector<std::string>{"destroy login"} : std::vector<std::string>{})
        << c.name;
  }
}

TEST(LoginWindow, OpensAFreshPrivateWindow) {
  fakes::LogCapture log;
  FakeApp app;
  // Opened twice in a row: each opening first destroys the "login" window, even when none exists
  // yet, because a label still in use would make the opening fail.
  ASSERT_TRUE(open_login_window(app, "http://127.0.0.1:9/apiv2").ok());
  ASSERT_TRUE(open_login_window(app, "http://127.0.0.1:9/apiv2").ok());
  EXPECT_EQ(app.calls, (std::vector<std::string>{"destroy login", "open login", "destroy login",
                                                 "open login"}));
  // This reference and the one below point into the vector, so they must not be used after the
  // next opening, which may move its elements.
  const WebWindowOptions& window = app.opened.at(0);
  EXPECT_EQ(window.url, login_page_url("http://127.0.0.1:9/apiv2", channels::get_union_id()));
  EXPECT_EQ(window.title, "扫码登录");
  EXPECT_EQ(window.width, 460);
  EXPECT_EQ(window.height, 560);
  EXPECT_TRUE(window.center);
  EXPECT_TRUE(window.private_browsing);
  // Each window has its own callback host, written only into its script.
  const auto& other = app.opened.at(1);
  EXPECT_NE(window.main_frame_script, other.main_frame_script);
  EXPECT_NE(window.main_frame_script.find(".tidewick-login.invalid\""), std::string::npos);
  // The script holds the service's origin as a quoted text, so the /apiv2 path of the base address
  // is gone.
  EXPECT_NE(window.main_frame_script.find("\"http://127.0.0.1:9\""), std::string::npos);
  // The handler it carries is bound to that host and the service's origin.
  EXPECT_TRUE(
      window.on_navigation("https://example.test/", "http://127.0.0.1:9/apiv2/clientlogin"));
  EXPECT_NE(log.text().find("[member] open_login_window called"), std::string::npos);

  // The application's own error is kept and put behind a fixed prefix.
  app.open_result = err("a window with label `login` already exists");
  auto failed = open_login_window(app, "http://127.0.0.1:9/apiv2");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Failed to create login window: a window with label `login` already exists");
}

TEST(LoginWindow, ClearSessionClearsThenDestroys) {
  fakes::LogCapture log;
  FakeApp app;
  clear_login_session(app);
  // Clearing names the window by its label, so it has to come while the window still exists.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"clear login", "destroy login"}));
  EXPECT_NE(log.text().find("[member] clear_login_session called"), std::string::npos);
}

// The page script runs in Node.js's vm with a stand-in window; the cases and
// their checks are in login_script_cases.js beside this file.
TEST(LoginScript, BehavesInAPage) {
  const auto node = sdk::testing::machine_node();
  if (node.empty()) {
    // A missing Node.js fails the test where CI is "true", so the script cannot go untested there
    // unnoticed; on other machines the test is skipped.
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "no node";
    GTEST_SKIP() << "no node on PATH";
  }
  fakes::TempDir dir;
  // The script goes through a file, and the same service and host are passed on the command line,
  // so the cases check against the values built into it.
  fakes::write_text(dir / "script.js", login_bridge_script(kService, kHost));
  const std::string command = node.string() + " " + TW_SOURCE_DIR +
                              "/tests/commands/account/login_script_cases.js " +
                              (dir / "script.js").string() + " " + kService + " " + kHost + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // All output is read before pclose, since closing the pipe early could end a child that is still
  // writing. Error output is merged in by 2>&1, as popen reads only standard output.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Exit status 0 alone is not enough: this text shows that the cases ran to their end.
  EXPECT_NE(output.find("all cases passed"), std::string::npos) << output;
}

}  // namespace
}  // namespace tw::commands::account
