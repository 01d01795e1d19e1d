// The Gateway's start, stop, restart and status against the fake platform
// (a Node.js Gateway that serves a page on `gateway.port`) and local listeners.
#include <sys/wait.h>

#include <cerrno>
#include <regex>

#include "commands/gateway/start.h"
#include "commands/gateway/status.h"
#include "commands/gateway/stop.h"
#include "commands/tidewick_sdk/ports.h"
#include "platform/host/loopback_connect.h"
#include "platform/host/process.h"
#include "tests/commands/gateway/test_support.h"
#include "tests/fakes/elements.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/process_state.h"

namespace tw::commands::gateway {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using V = std::vector<std::string>;

// reaper is declared after home and so is destroyed before it. Processes handed to reaper are
// dealt with while the home folder they run from still exists.
class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a machine without node
    // gives this one message and not a string of failed starts.
    ASSERT_FALSE(sdk::testing::machine_node().empty()) << "the tests need node on PATH";
    host::set_process_path(std::nullopt);
  }
  // Compares the whole argument list. {"gateway", "stop"} is not found if the platform was called
  // with any further argument.
  bool called(const V& argv) {
    for (const auto& c : home.calls())
      if (c["argv"].get<V>() == argv) return true;
    return false;
  }
  PlatformHome home;
  GatewayReaper reaper;
};

TEST_F(Gateway, StartRegistersSpawnsDetachedAndWaitsForThePageThenStopEndsIt) {
  home.deploy();
  const std::uint16_t port = free_port();
  // The port must be in the configuration before the start, since start_gateway is not given it as
  // an argument.
  set_port(home, port);

  fakes::RecordingApp app;
  sdk::testing::LogCapture logs;
  auto started = start_gateway(app, std::nullopt, false, fast_options());
  ASSERT_TRUE(started.ok()) << started.error() << logs.text();

  auto lines = lines_of(app);
  auto keys = keys_of(app);
  // Four keys is the shortest good start: three opening steps and the success. A slower start puts
  // any number of not-ready keys between them, which the loop below allows from index 3 up to the
  // one before last.
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(V(keys.begin(), keys.begin() + 3),
            (V{"cli.gateway_starting", "cli.gateway_starting_direct", "cli.gateway_started_pid"}));
  EXPECT_EQ(keys.back(), "cli.gateway_start_success");
  for (std::size_t i = 3; i + 1 < keys.size(); ++i)
    EXPECT_EQ(keys[i], "cli.gateway_not_ready");
  // The start result is only checked for success, so the process number is taken from the event
  // that announced it. Zero stands for not found.
  std::uint32_t pid = 0;
  for (const auto& l : lines)
    if (l.key == "cli.gateway_started_pid") pid = l.params.at("pid").get<std::uint32_t>();
  ASSERT_NE(pid, 0u);
  // Handed over before the checks below, so that the detached process is still known to the reaper
  // if one of them fails.
  reaper.add(pid);

  // The Gateway is nobody's child of ours and leads its own session.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
  // errno belongs to the waitpid call just above, so no other call may come between them. A
  // running child would have made waitpid return 0 under WNOHANG; -1 with ECHILD means the process
  // is not our child.
  EXPECT_EQ(errno, ECHILD);
  // The session number equals the process number only for the leader of a session. A Gateway that
  // had stayed in the test's session would give another number.
  EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));

  // The service registration's output, then the timing line last.
  auto plain = plain_lines_of(app);
  ASSERT_GE(plain.size(), 2u);
  EXPECT_EQ(plain.front(), "Gateway service installed");
  EXPECT_TRUE(std::regex_match(
      plain.back(),
      std::regex("⏱️ \\[Gateway 启动\\] 总耗时: \\d+\\.\\ds \\(检测 \\d 次\\)")))
      << plain.back();
  // plain holds only the lines without a key, so this compares it with the full list to show that
  // the timing line follows even the success event.
  EXPECT_EQ(fakes::last_of(lines).text, fakes::last_of(plain));

  EXPECT_TRUE(called({"gateway", "install"}));
  auto calls = home.calls();
  // The service registration must come first and the Gateway itself last, started from the folder
  // of its entry file.
  ASSERT_EQ(fakes::last_of(calls)["argv"].get<V>(), (V{"gateway", "--allow-unconfigured"}));
  EXPECT_EQ(fakes::last_of(calls)["cwd"], home.entry().parent_path().string());

  // The fix-ups ran before the Gateway started.
  auto cfg = json::Value::parse(sdk::testing::slurp(home.config_file()));
  EXPECT_EQ(cfg["gateway"]["mode"], "local");
  EXPECT_EQ(cfg["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"], true);
  EXPECT_EQ(cfg["gateway"]["auth"]["token"].get<std::string>().size(), 36u);

  // The status sees the real Gateway.
  fakes::RecordingApp status_app;
  auto status = check_gateway_status(status_app);
  // The process was found through the port and the page answered. The comparison of pid below ties
  // that listener to the process announced by the start.
  EXPECT_TRUE(status.running && status.http_ok);
  EXPECT_EQ(status.port, port);
  EXPECT_EQ(status.pid, pid);
  EXPECT_TRUE(status.uptime_seconds.has_value());

  // The stop ends it by its port, without the CLI.
  fakes::RecordingApp stop_app;
  auto stopped = stop_gateway(stop_app, fast_options());
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // There is no fallback key between terminating and stopped, so ending the listener was enough to
  // free the port.
  EXPECT_EQ(keys_of(stop_app),
            (V{"cli.gateway_stopping", "cli.gateway_terminating", "cli.gateway_stopped"}));
  EXPECT_FALSE(host::can_connect_to_loopback(port, 1s));
  EXPECT_FALSE(called({"gateway", "stop"}));
  std::string log = logs.text();
  EXPECT_NE(log.find("[cli] kill_process_on_port: 已终止 PID=" + std::to_string(pid)),
            std::string::npos);
}

TEST_F(Gateway, AHeldPortIsOnlyWaitedForAndSilentStartsSayNothing) {
  home.deploy();
  // A process of the installation that answers HTTP on the port counts.
  InstallationListener holder(home, "http");
  set_port(home, holder.port());
  // Kept as text to show that the configuration fix-ups, which a real start applies, are left out
  // when a Gateway already holds the port.
  const std::string config_before = sdk::testing::slurp(home.config_file());

  fakes::RecordingApp app;
  // The name "anything" does no harm here because nothing is launched. Without a deployment, a
  // foreign name makes the start fail, as a later test shows.
  ASSERT_TRUE(start_gateway(app, "anything", false, fast_options(0ms)).ok());
  EXPECT_EQ(keys_of(app), (V{"cli.gateway_starting", "cli.gateway_already_running",
                             "cli.gateway_start_success"}));
  // The event names the process that already holds the port, not a new one.
  EXPECT_EQ(lines_of(app)[1].params, (json::Value{{"pid", holder.pid()}}));
  EXPECT_TRUE(home.calls().empty()) << "no install, no new process";
  EXPECT_EQ(sdk::testing::slurp(home.config_file()), config_before);

  fakes::RecordingApp quiet;
  // The third argument makes the start silent. The same path that gave three events above must now
  // give none, and still succeed.
  ASSERT_TRUE(start_gateway(quiet, std::nullopt, true, fast_options(0ms)).ok());
  EXPECT_TRUE(quiet.events().empty());
}

// The program of the test itself holds the port: another program, whatever
// it answers. Nothing of it is ever ended, the status says the Gateway is
// not running, the start gives up with the reason, the stop has nothing to do.
TEST_F(Gateway, AnotherProgramsPortIsNeverTakenFromIt) {
  home.deploy();
  // This server runs inside the test process. The reason text is therefore built from the test's
  // own program name and process number.
  fakes::HttpServer foreign;
  foreign.route("GET", "/", [](const fakes::HttpRequest&) {
    return fakes::HttpResponse::text(200, "a web server of the user");
  });
  set_port(home, foreign.port());
  const std::string me = fs::read_symlink("/proc/self/exe").filename().string();
  const std::string reason = "端口 " + std::to_string(foreign.port()) + " 已被其他程序占用: " + me +
                             " (PID " + std::to_string(::getpid()) + ")";
  sdk::testing::LogCapture logs;

  fakes::RecordingApp status_app;
  // http_ok is false although the route would answer 200. Whose process holds the port counts for
  // more than what it answers.
  json::Record status = check_gateway_status(status_app, 2s);
  EXPECT_EQ(json::to_text(status),
            "{\"running\":false,\"http_ok\":false,\"port\":" + std::to_string(foreign.port()) +
                ",\"pid\":null,\"uptime_seconds\":null}");
  EXPECT_NE(logs.text().find("[gateway-status] " + reason + "，Gateway 未运行"), std::string::npos)
      << logs.text();

  fakes::RecordingApp start_app;
  auto started = start_gateway(start_app, std::nullopt, false, fast_options(0ms));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Failed to start Gateway directly: " + reason);
  // The start fails before the starting_direct step, so the foreign port is noticed before
  // anything is registered or launched.
  EXPECT_EQ(keys_of(start_app), (V{"cli.gateway_starting", "cli.gateway_start_failed_direct"}));
  EXPECT_EQ(fakes::last_of(lines_of(start_app)).params, (json::Value{{"error", reason}}));

  fakes::RecordingApp stop_app;
  ASSERT_TRUE(stop_gateway(stop_app, fast_options()).ok());
  // A port held by another program ends in not_running, while a port with no listener ends in
  // gateway_stopped, as the test for an empty port shows.
  EXPECT_EQ(keys_of(stop_app), (V{"cli.gateway_stopping", "cli.gateway_not_running"}));
  EXPECT_FALSE(kill_process_on_port(foreign.port()));
  EXPECT_TRUE(home.calls().empty()) << "no install, no CLI stop, no Gateway";
  // The listener must still accept connections after the status, the start, the stop and the
  // direct kill have all been tried on its port.
  EXPECT_TRUE(host::can_connect_to_loopback(foreign.port(), 1s));
}

TEST_F(Gateway, AGatewayThatNeverAnswersFailsAfterSevenChecks) {
  home.deploy();
  set_port(home, free_port());
  // Only the Gateway's own run hangs. The service registration does not match this rule, so the
  // start gets as far as waiting for the page.
  home.control(json::Value::array({{{"match", {"--allow-unconfigured"}}, {"hang", true}}}));

  fakes::RecordingApp app;
  sdk::testing::LogCapture logs;
  auto started = start_gateway(app, std::nullopt, false, fast_options(10ms));
  // Done before the first ASSERT, because a fatal failure returns from the test and would leave
  // the hanging process unknown to the reaper.
  for (const auto& l : lines_of(app))
    if (l.key == "cli.gateway_started_pid") reaper.add(l.params.at("pid").get<std::uint32_t>());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(),
            "Gateway start failed: service not running, check logs or run tidewick doctor");

  std::vector<int> attempts;
  for (const auto& l : lines_of(app))
    if (l.key == "cli.gateway_not_ready") attempts.push_back(l.params.at("attempt").get<int>());
  // Seven checks give only six not-ready events. The seventh failure is final and is reported as
  // gateway_start_failed, so the last attempt shows up in the log alone.
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(fakes::last_of(keys_of(app)), "cli.gateway_start_failed");
  auto plain = plain_lines_of(app);
  EXPECT_EQ(fakes::last_of(plain).rfind("⏱️ [Gateway 启动] 失败，总等待: ", 0), 0u)
      << fakes::last_of(plain);
  std::string log = logs.text();
  EXPECT_NE(log.find("attempt=7/7, http_ok=false"), std::string::npos);
  EXPECT_EQ(log.find("attempt=8/"), std::string::npos);
}

TEST_F(Gateway, WithoutADeploymentOnlyThePlatformsOwnNameMayBeStarted) {
  // home.deploy() is left out on purpose. With no entry file to run, the start has to fall back to
  // the name it was given, and only there does the name matter.
  set_port(home, free_port());
  fakes::RecordingApp app;
  auto started = start_gateway(app, "rm", false, fast_options(0ms));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(),
            "Failed to start Gateway directly: tidewickBin 只能是 \"tidewick\": rm");
  EXPECT_EQ(keys_of(app), (V{"cli.gateway_starting", "cli.gateway_starting_direct",
                             "cli.gateway_fallback_path", "cli.gateway_start_failed_direct"}));
  // The event carries the bare reason. The prefix "Failed to start Gateway directly: " is added
  // only to the error returned to the caller.
  EXPECT_EQ(fakes::last_of(lines_of(app)).params.at("error"),
            "tidewickBin 只能是 \"tidewick\": rm");

  // The platform's own name runs nothing that merely lies in the working folder.
  fakes::RecordingApp own;
  auto fallback = start_gateway(own, std::nullopt, false, fast_options(0ms));
  ASSERT_FALSE(fallback.ok());
  EXPECT_EQ(
      fallback.error(),
      "Failed to start Gateway directly: 未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)");
  EXPECT_EQ(fakes::last_of(keys_of(own)), "cli.gateway_start_failed_direct");
}

TEST_F(Gateway, StopFallsBackToTheCliWhenThePortStaysOpen) {
  home.deploy();
  struct Case {
    const char* name;
    json::Value rules;
    V keys_after_fallback;
    std::optional<std::string> error;
  };
  // An empty rule list leaves the fake platform's normal behaviour, in which "gateway stop"
  // succeeds and prints "Gateway stopped". The second case makes the same command print a coloured
  // error and exit with 1.
  const std::vector<Case> cases = {
      {"cli stops it", json::Value::array(), {"cli.gateway_stopped"}, std::nullopt},
      {"cli fails, port stays",
       json::Value::array({{{"match", {"gateway", "stop"}},
                            {"stderr", "\x1b[31mError: cannot stop\x1b[0m\n"},
                            {"exit", 1}}}),
       {"cli.gateway_stop_failed"},
       "Gateway stop failed: Error: cannot stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The installation's listener is ended; the child it shared its socket
    // with keeps the port open.
    InstallationListener holder(home, "shared");
    // A new holder is made for each case, so the configured port has to be set again each time.
    set_port(home, holder.port());
    home.control(c.rules);
    fakes::RecordingApp app;
    auto r = stop_gateway(app, fast_options());
    // These three steps are the same in both cases. The outcome of the CLI run then decides the
    // last key.
    V expected = {"cli.gateway_stopping", "cli.gateway_terminating",
                  "cli.gateway_stop_fallback_cli"};
    expected.insert(expected.end(), c.keys_after_fallback.begin(), c.keys_after_fallback.end());
    EXPECT_EQ(keys_of(app), expected);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
      // The colour codes and the line end of stderr are gone, and the prefix "Gateway stop failed:
      // " is in the returned error only.
      EXPECT_EQ(fakes::last_of(lines_of(app)).params,
                (json::Value{{"error", "Error: cannot stop"}}));
    } else {
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(plain_lines_of(app), V{"Gateway stopped"});
    }
    EXPECT_TRUE(called({"gateway", "stop"}));
    // The listener itself is ended in both cases, even where the CLI fails. Only the child that
    // shares its socket outlives that step.
    EXPECT_TRUE(fakes::ends_soon(static_cast<int>(holder.pid())));
  }
}

TEST_F(Gateway, StopWithNothingOnThePortTouchesNothing) {
  home.deploy();
  set_port(home, free_port());
  fakes::RecordingApp app;
  ASSERT_TRUE(stop_gateway(app, fast_options()).ok());
  // A stop with nothing to stop counts as done. Both the terminating step and the CLI fallback are
  // skipped.
  EXPECT_EQ(keys_of(app), (V{"cli.gateway_stopping", "cli.gateway_stopped"}));
  EXPECT_TRUE(home.calls().empty());
}

TEST_F(Gateway, RestartStopsPausesAndStartsANewGateway) {
  home.deploy();
  const std::uint16_t port = free_port();
  set_port(home, port);
  fakes::RecordingApp first;
  ASSERT_TRUE(start_gateway(first, std::nullopt, false, fast_options()).ok());
  // The dereference relies on the start above: it succeeds only once the page answers, so a
  // listener exists on the port.
  std::uint32_t old_pid = *sdk::find_listening_pid(port);
  reaper.add(old_pid);

  // A second recorder keeps the first start's events out, so the restart's keys begin at index 0.
  fakes::RecordingApp app;
  auto r = restart_gateway(app, std::nullopt, fast_options());
  ASSERT_TRUE(r.ok()) << r.error();
  auto keys = keys_of(app);
  // Seven fixed keys and the success make eight: one for the restart, three for the stop and three
  // for the start. Not-ready keys may come between the seventh and the last.
  ASSERT_GE(keys.size(), 8u);
  EXPECT_EQ(V(keys.begin(), keys.begin() + 7),
            (V{"cli.gateway_restarting", "cli.gateway_stopping", "cli.gateway_terminating",
               "cli.gateway_stopped", "cli.gateway_starting", "cli.gateway_starting_direct",
               "cli.gateway_started_pid"}));
  EXPECT_EQ(fakes::last_of(keys), "cli.gateway_start_success");
  // The closing time line names the restart and not the start, although the same start steps ran.
  EXPECT_EQ(fakes::last_of(lines_of(app)).text.rfind("⏱️ [Gateway 重启] 总耗时: ", 0), 0u);

  auto new_pid = sdk::find_listening_pid(port);
  ASSERT_TRUE(new_pid);
  reaper.add(*new_pid);
  // The port is the same, so only a different process number proves that the old Gateway was
  // replaced and not simply found again.
  EXPECT_NE(*new_pid, old_pid);
}

TEST_F(Gateway, StatusWithoutAGatewayAndWithASilentListener) {
  const std::uint16_t port = free_port();
  set_port(home, port);
  fakes::RecordingApp app;
  // The status of an empty port is a plain answer with null for pid and uptime. Those keys stay in
  // the JSON and are not left out.
  auto none = check_gateway_status(app, 300ms);
  json::Record j = none;
  EXPECT_EQ(json::to_text(j), "{\"running\":false,\"http_ok\":false,\"port\":" +
                                  std::to_string(port) + ",\"pid\":null,\"uptime_seconds\":null}");
  EXPECT_EQ(keys_of(app), V{"cli.gateway_checking_status"});

  // A process of the installation that holds the port but does not answer
  // HTTP (a Gateway still starting).
  InstallationListener busy(home, "silent");
  set_port(home, busy.port());
  sdk::testing::LogCapture logs;
  auto held = check_gateway_status(app, 300ms);
  // running follows the process that holds the port, and http_ok follows the page. The two differ
  // while a Gateway is still starting.
  EXPECT_TRUE(held.running);
  EXPECT_FALSE(held.http_ok);
  EXPECT_EQ(held.pid, busy.pid());
  EXPECT_TRUE(held.uptime_seconds.has_value());
  EXPECT_NE(logs.text().find("HTTP 检查失败但进程 PID=" + std::to_string(busy.pid()) + " 存在"),
            std::string::npos);

  // Any other program's silent listener: not the Gateway.
  SilentListener other;
  set_port(home, other.port());
  auto foreign = check_gateway_status(app, 300ms);
  EXPECT_FALSE(foreign.running);
  // The foreign listener's process number is not passed on, so a caller cannot take it for a
  // Gateway.
  EXPECT_EQ(foreign.pid, std::nullopt);
}

TEST(SystemResources, ShapeKeyOrderAndSaneFigures) {
  auto r = get_system_resources();
  json::Record j = r;
  std::vector<std::string> keys;
  // The loop collects the keys in the order the record holds them, which must match the list below
  // exactly.
  for (auto it = j.begin(); it != j.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (V{"cpu_usage", "memory_used_bytes", "memory_total_bytes", "disk_used_bytes",
                     "disk_total_bytes"}));
  EXPECT_GE(r.cpu_usage, 0.0);
  EXPECT_LE(r.cpu_usage, 100.0);
  EXPECT_GT(r.memory_total_bytes, 0u);
  EXPECT_LE(r.memory_used_bytes, r.memory_total_bytes);
  EXPECT_GT(r.disk_total_bytes, 0u);
  EXPECT_LE(r.disk_used_bytes, r.disk_total_bytes);

  // The null is already there in the record, before any text is written, so the conversion itself
  // has to replace a value that is not a number.
  r.cpu_usage = std::nan("");
  json::Record k = r;
  EXPECT_TRUE(k["cpu_usage"].is_null());
}

}  // namespace
}  // namespace tw::commands::gateway
