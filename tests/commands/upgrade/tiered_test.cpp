// The tiered upgrade with every step scripted: the fallback matrix between
// the snapshot and npm, the switch, the cancellation path, refusals before
// any change, the Node.js tier, doctor and Gateway outcomes, one run at a time.
#include "commands/upgrade/tiered.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/upgrade/commands.h"
#include "tests/fakes/files.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using deploy::InstallResult;

// SetUp installs 2026.1.2, so the default run is a small step up to this version. The expected
// call entries and progress lines below repeat it as literal text, so changing it means changing
// those too.
constexpr const char* kTarget = "2026.1.6";
// Matches the Node.js directory that SetUp creates, so a run without an archive passes the pin
// check. Tests that need a refusal pass another version to manifest().
constexpr const char* kPinned = "22.14.0";

// Builds the smallest manifest the run accepts. Both packages maps stay empty because the scripted
// steps do the installing, and tests pass a blank or newer version to provoke a refusal.
std::string manifest(std::string platform_version = kTarget, std::string node_version = kPinned) {
  json::Value m{{"cdn_base_url", "http://127.0.0.1:9/cdn"}};
  m["node"] = {{"version", node_version}, {"packages", json::Value::object()}};
  m["tidewick_with_deps"] = {{"version", platform_version}, {"packages", json::Value::object()}};
  return m.dump();
}

// Every step records its call; outcomes are set per test.
class ScriptedSteps final : public UpgradeSteps {
 public:
  Result<bool> stop = true;
  Result<InstallResult> node = InstallResult{true, "", std::nullopt};
  // A test that sets nothing here gets a failing snapshot, so an unplanned fallback shows up as a
  // failed run instead of passing quietly.
  std::deque<bool> snapshots;  // outcomes in call order; false once used up
  // A function rather than a stored result, so a test can act in the middle of the npm step:
  // request a switch, look at the disk or block the run.
  std::function<Result<InstallResult>()> npm = [] { return InstallResult{true, "/p", {}}; };
  // A function so that a test can also make the doctor step throw, which a stored Result could not
  // express.
  std::function<Result<sdk::DoctorOutput>()> doctor = [] { return sdk::DoctorOutput{}; };
  Result<bool> start = true;

  // One entry per step in call order. Comparing the whole list proves both the order and that no
  // other step ran.
  Strings calls;
  // Kept apart from calls because it is a full path under the temporary directory, which a fixed
  // expected string could not contain.
  std::string npm_node_path;
  std::string snapshot_archive_seen;

  Result<bool> stop_gateway(EventSink&) override {
    calls.push_back("stop");
    return stop;
  }
  Result<InstallResult> extract_node_archive(EventSink&, const std::string& archive,
                                             const std::string& tools) override {
    // Only the last path components are recorded, so expectations such as "node
    // node-v22.14.0-linux-x64.tar.xz into tools" hold wherever the temporary directory lies.
    calls.push_back("node " + fs::path(archive).filename().string() + " into " +
                    fs::path(tools).filename().string());
    return node;
  }
  bool install_deps_snapshot(EventSink&, const fs::path& prefix, std::string_view target,
                             const SnapshotSource& source) override {
    calls.push_back("snapshot " + prefix.filename().string() + " " + std::string(target));
    // Stored before the scripted outcome is looked up, so it is set for failing snapshots too. No
    // archive and an empty archive path both read as "".
    snapshot_archive_seen = source.archive.value_or("");
    if (snapshots.empty()) return false;
    const bool ok = snapshots.front();
    snapshots.pop_front();
    return ok;
  }
  Result<InstallResult> npm_install(EventSink&, const std::string& prefix,
                                    const std::string& node_path, const std::string& version,
                                    const std::optional<std::string>&) override {
    // Recorded before npm() runs, because that callback may block or change shared state and the
    // entry must already be in place.
    calls.push_back("npm " + fs::path(prefix).filename().string() + " " + version);
    npm_node_path = node_path;
    return npm();
  }
  void migrate(EventSink&, const fs::path& tools, std::string_view target) override {
    calls.push_back("migrate " + tools.filename().string() + " " + std::string(target));
  }
  Result<sdk::DoctorOutput> doctor_fix() override {
    // Recorded first so that the call still counts when the scripted doctor throws.
    calls.push_back("doctor");
    return doctor();
  }
  Result<bool> start_gateway(EventSink&) override {
    calls.push_back("start");
    return start;
  }
};

struct Line {
  std::string text;
  std::string key;  // "" without one
};

// Decodes the "deploy:log" payloads in the order the app returns them, which lets tests compare by
// index. Every payload needs a "line", while a missing "i18n_key" becomes "".
std::vector<Line> lines_of(const fakes::RecordingApp& app) {
  std::vector<Line> out;
  for (const auto& p : app.payloads("deploy:log")) {
    const auto j = json::Value::parse(p);
    out.push_back({j["line"], j.value("i18n_key", "")});
  }
  return out;
}

// Compares whole lines, not substrings. "Tidewick 升级完成 ✅" therefore does not match the longer line
// that ends in （已使用快照快速通道）.
bool has_line(const std::vector<Line>& lines, std::string_view text) {
  for (const auto& l : lines)
    if (l.text == text) return true;
  return false;
}

// GoogleTest builds a new fixture for each test, so the temporary tree, recorded lines and
// scripted steps start fresh. Tests that do several runs create their own steps or app where
// leftovers would blur the result.
class TieredUpgrade : public ::testing::Test {
 protected:
  // The node binary is an empty file, so its version can come only from the directory name. With
  // 22.14.0 in place the default manifest's pin is met without an archive.
  void SetUp() override {
    // The deployment the pin checks and the platform tier look at.
    fakes::write_text(tools() / "node-v22.14.0-linux-x64/bin/node", "");
    installed_platform("2026.1.2");
  }
  fs::path tools() const { return dir_ / "install/tools"; }
  // Writes the package.json from which the run reads the local version. A test may call it again
  // to replace the version SetUp wrote. The file also makes node_modules exist, which the big jump
  // test depends on.
  void installed_platform(const std::string& version) {
    fakes::write_text(tools() / "tidewick/node_modules/tidewick/package.json",
                      R"({"name":"tidewick","version":")" + version + R"("})");
  }
  // Leaves the archive and the target Node.js version unset, so the Node.js tier is skipped unless
  // a test fills them in.
  TieredUpgradeArgs args(bool use_cdn_snapshot) const {
    TieredUpgradeArgs a;
    a.manifest_json = manifest();
    a.install_dir = (dir_ / "install").string();
    a.use_cdn_snapshot = use_cdn_snapshot;
    return a;
  }
  // Uses the fixture's shared app and steps, so a second call adds to the same recorded calls and
  // lines.
  Result<UpgradeResult> run(const TieredUpgradeArgs& a) {
    return install_cli_upgrade_tiered(app_, a, steps_);
  }

  fakes::TempDir dir_;
  fakes::RecordingApp app_;
  ScriptedSteps steps_;
};

// The exact error text "cancelled" marks a user's cancellation. Another error, such as "ETIMEDOUT
// registry", counts as an npm failure and leads to the snapshot when npm went first.
Result<InstallResult> npm_cancelled() {
  return err("cancelled");
}
// The request is made inside the npm step because the run clears earlier requests when it starts.
// npm then reports the same "cancelled" as a plain cancellation, and only the pending request
// turns it into a snapshot attempt.
Result<InstallResult> npm_cancelled_after_switch() {
  request_upgrade_snapshot_switch();
  return err("cancelled");
}

// Each case scripts the snapshot and npm outcomes, then checks the answer, the full call order and
// one progress line. No case has a Node.js archive, so the outcome depends only on which source
// goes first and how each one ends.
TEST_F(TieredUpgrade, FallbackMatrix) {
  // These steps follow every successful platform upgrade, whichever source delivered it.
  const Strings tail = {"migrate tools 2026.1.6", "doctor", "start"};
  const std::string snap = "snapshot tidewick 2026.1.6";
  const std::string npm = "npm tidewick 2026.1.6";
  struct Case {
    const char* what;
    bool cdn_first;
    std::deque<bool> snapshots;
    std::function<Result<InstallResult>()> npm;
    bool success;
    std::optional<std::string> error;
    Strings calls;     // after "stop"; the tail is appended on success
    std::string line;  // one line the run must have sent ("" none)
  };
  const auto npm_ok = [] { return Result<InstallResult>(InstallResult{true, "/p", {}}); };
  const auto npm_error = [] { return Result<InstallResult>(err("ETIMEDOUT registry")); };
  const auto npm_false = [] {
    return Result<InstallResult>(InstallResult{false, "", std::string("exit 1")});
  };
  // A failure without a text. The message then ends right after its colon and space, and the run
  // must not trip over the missing value.
  const auto npm_false_null = [] { return Result<InstallResult>(InstallResult{false, "", {}}); };
  // Example: with the snapshot first, outcomes {false, true} and a switch during npm, the calls
  // are stop, snapshot, npm, snapshot, then the tail. A plain cancellation instead ends in
  // "start", which brings the Gateway back. Other failures have no "start", so the Gateway stays
  // stopped.
  const Case cases[] = {
      {"snapshot first, it works", true, {true}, npm_ok, true, {}, {snap}, ""},
      {"snapshot first fails, npm works",
       true,
       {false},
       npm_ok,
       true,
       {},
       {snap, npm},
       "⚠️ 主动兜底 CDN 快照未成功，回落 npm 镜像升级"},
      {"snapshot first fails, npm fails",
       true,
       {false},
       npm_error,
       false,
       "Tidewick npm 升级失败: ETIMEDOUT registry",
       {snap, npm},
       ""},
      {"snapshot first fails, npm answers false",
       true,
       {false},
       npm_false,
       false,
       "Tidewick npm 升级失败: exit 1",
       {snap, npm},
       ""},
      {"snapshot first fails, npm cancelled",
       true,
       {false},
       npm_cancelled,
       false,
       "用户取消了安装",
       {snap, npm, "start"},
       "安装已取消，正在恢复 AI 助手..."},
      {"snapshot first fails, switch, snapshot works",
       true,
       {false, true},
       npm_cancelled_after_switch,
       true,
       {},
       {snap, npm, snap},
       "Tidewick 升级完成 ✅（已使用快照快速通道）"},
      {"snapshot first fails, switch, snapshot fails",
       true,
       {false, false},
       npm_cancelled_after_switch,
       false,
       "已切换到 CDN 快照，但快照升级失败，请重试",
       {snap, npm, snap},
       "npm 安装已中断，正在切换到 CDN 快照升级..."},
      {"npm first, it works", false, {}, npm_ok, true, {}, {npm}, "Tidewick 升级完成 ✅"},
      {"npm fails, snapshot works",
       false,
       {true},
       npm_error,
       true,
       {},
       {npm, snap},
       "⚠️ npm 升级失败（ETIMEDOUT registry），回落 CDN 预置快照兜底"},
      {"npm answers false, snapshot fails",
       false,
       {false},
       npm_false,
       false,
       "Tidewick npm 升级失败且 CDN 快照兜底失败: exit 1",
       {npm, snap},
       "⚠️ npm 升级失败（exit 1），回落 CDN 预置快照兜底"},
      {"npm answers false without a text, snapshot fails",
       false,
       {false},
       npm_false_null,
       false,
       "Tidewick npm 升级失败且 CDN 快照兜底失败: ",
       {npm, snap},
       ""},
      {"npm cancelled",
       false,
       {},
       npm_cancelled,
       false,
       "用户取消了安装",
       {npm, "start"},
       "AI 助手已恢复 ✅"},
      {"npm cancelled after a switch, snapshot works",
       false,
       {true},
       npm_cancelled_after_switch,
       true,
       {},
       {npm, snap},
       ""},
      {"npm cancelled after a switch, snapshot fails",
       false,
       {false},
       npm_cancelled_after_switch,
       false,
       "已切换到 CDN 快照，但快照升级失败，请重试",
       {npm, snap},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSteps steps;
    // The step pops its own copy, so c.snapshots is still whole for the check at the end of the
    // loop. There, cdn_first must be tested before front(), since some npm-first cases have an
    // empty queue.
    steps.snapshots = c.snapshots;
    steps.npm = c.npm;
    fakes::RecordingApp app;
    auto r = install_cli_upgrade_tiered(app, args(c.cdn_first), steps);
    // A failed upgrade is still an answer with success=false. The outer Result holds an error only
    // when the run is rejected.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->success, c.success);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->updated_components, c.success ? Strings{"tidewick"} : Strings{});
    Strings expected = {"stop"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    // The tail belongs to successful runs only, so a cancelled case lists its own "start" in
    // calls.
    if (c.success) expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(steps.calls, expected);
    const auto lines = lines_of(app);
    if (!c.line.empty()) {
      EXPECT_TRUE(has_line(lines, c.line)) << c.line;
    }
    // A snapshot that worked first sends no npm or "done" line of its own.
    if (c.cdn_first && c.snapshots.front()) {
      EXPECT_FALSE(has_line(lines, "Tidewick 升级完成 ✅"));
    }
  }
}

// Follows one complete successful run from the outside: the serialized answer, the call order,
// each progress line with its key, and the log text.
TEST_F(TieredUpgrade, FullRunWithNodeArchive) {
  fakes::LogCapture logs;
  const std::string new_node = (tools() / "node-v22.14.0-linux-x64/bin/node").string();
  steps_.node = InstallResult{true, new_node, std::nullopt};
  auto a = args(false);
  a.node_archive = (dir_ / "dl/node-v22.14.0-linux-x64.tar.xz").string();
  // The padding is deliberate. The archive's file name carries 22.14.0, so the version check has
  // to ignore the spaces, while the start log prints the argument as it was given.
  a.target_node_version = " 22.14.0 ";
  // npm goes first and succeeds, so this archive is never used. It is set to show up in the start
  // log.
  a.snapshot_archive = "/dl/snap.tar.zst";
  auto r = run(a);
  ASSERT_TRUE(r) << r.error();
  // Comparing the dumped text fixes the field names, their order and a literal null for a missing
  // error, which a field-by-field check would not.
  json::Record j = *r;
  EXPECT_EQ(j.dump(), R"({"success":true,"updated_components":["node","tidewick"],"error":null})");
  EXPECT_EQ(steps_.calls,
            (Strings{"stop", "node node-v22.14.0-linux-x64.tar.xz into tools",
                     "npm tidewick 2026.1.6", "migrate tools 2026.1.6", "doctor", "start"}));
  EXPECT_EQ(steps_.npm_node_path, new_node);  // the archive's Node.js runs npm

  const auto lines = lines_of(app_);
  // Lists every line in sending order with its key, so an added, dropped or reordered line fails
  // the test.
  const std::vector<std::pair<std::string, std::string>> keyed = {
      {"开始升级（就地、无回滚，失败将完整重部署）...", "cli_upgrade.tiered_start"},
      {"正在停止 AI 助手...", "cli_upgrade.stopping_gateway"},
      {"AI 助手已停止 ✅", "cli_upgrade.gateway_stopped"},
      {"正在安装 Node.js 更新...", "cli_upgrade.extracting_node"},
      {"Node.js 更新完成 ✅", "cli_upgrade.node_done"},
      {"正在通过 npm 升级 Tidewick 到 2026.1.6...", "cli_upgrade.npm_upgrade_tidewick"},
      {"Tidewick 升级完成 ✅", "cli_upgrade.tidewick_done"},
      {"正在修复运行环境...", "cli_upgrade.doctor_fix"},
      {"运行环境修复完成 ✅", "cli_upgrade.doctor_fix_done"},
      {"正在启动 AI 助手...", "cli_upgrade.starting_gateway"},
      {"AI 助手已启动 ✅", "cli_upgrade.gateway_started"},
      {"升级完成，共更新 2 个组件", "cli_upgrade.done"}};
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
  ASSERT_EQ(lines.size(), keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    EXPECT_EQ(lines[i].text, keyed[i].first);
    EXPECT_EQ(lines[i].key, keyed[i].second);
  }
  const auto payloads = app_.payloads("deploy:log");
  // The count is 2 because both node and tidewick were updated.
  EXPECT_EQ(json::Value::parse(payloads.back())["i18n_params"], (json::Value{{"count", 2}}));
  // Index 5 is the sixth line, the npm upgrade message. A new line sent before it shifts this
  // index.
  EXPECT_EQ(json::Value::parse(payloads[5])["i18n_params"], (json::Value{{"version", kTarget}}));

  const std::string log = logs.text();
  // Optional arguments are logged as Some("...") or None, so an absent registry can be told apart
  // from an empty one.
  EXPECT_NE(log.find("install_cli_upgrade_tiered 开始: install_dir=" + a.install_dir +
                     ", node_archive=Some(\"" + *a.node_archive +
                     "\"), target_node_version=Some(\" 22.14.0 \"), registry=None, "
                     "use_cdn_snapshot=false, snapshot_archive=Some(\"/dl/snap.tar.zst\")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("tidewick 版本: local=Some(\"2026.1.2\") → target=2026.1.6, big_jump=false"),
            std::string::npos);
  EXPECT_NE(log.find("install_cli_upgrade_tiered 完成: updated=[node, tidewick]"),
            std::string::npos);
}

TEST_F(TieredUpgrade, WithoutArchiveUsesTheNewestInstalledNode) {
  // Adds an older Node.js beside 22.14.0, so the run has to choose between two installed versions.
  fakes::write_text(tools() / "node-v20.1.0-linux-x64/bin/node", "");
  steps_.snapshots = {true};
  auto a = args(true);
  a.snapshot_archive = "/dl/snap.tar.zst";
  auto r = run(a);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(steps_.snapshot_archive_seen, "/dl/snap.tar.zst");
  // With no archive the Node.js tier must stay silent as well as skipped, so no line may mention
  // it.
  for (const auto& l : lines_of(app_))
    EXPECT_EQ(l.text.find("Node.js"), std::string::npos) << l.text;
  // Switch the order to npm to see which Node.js it is handed.
  ScriptedSteps npm_steps;
  // The snapshot step receives no Node.js path, so a second run with npm first is needed to see
  // which one was chosen.
  ASSERT_TRUE(install_cli_upgrade_tiered(app_, args(false), npm_steps));
  EXPECT_EQ(npm_steps.npm_node_path, (tools() / "node-v22.14.0-linux-x64/bin/node").string());
}

// All checks of the manifest, the pin and the archive must finish before the Gateway is stopped,
// so a refused upgrade leaves a running assistant untouched.
TEST_F(TieredUpgrade, RefusalsBeforeAnyChangeLeaveTheGatewayAlone) {
  struct Case {
    const char* what;
    std::string manifest;
    std::optional<std::string> archive;
    std::optional<std::string> target;
    // Separates the two kinds of refusal: true expects an error in the outer Result, false expects
    // an answer with success=false and the text in its error field.
    bool rejected;  // else answered false
    // Only the start of the message is compared, since details such as the JSON parser's own
    // wording may follow.
    std::string text;
  };
  // In the pin case 22.14.0 is installed, the manifest asks for 24.0.0 and no archive is given, so
  // the requirement cannot be met. In the last case the file name says 22.15.0 while the target
  // says 22.14.0.
  const Case cases[] = {
      {"manifest not JSON", "{", {}, {}, true, "manifest 解析失败: "},
      {"platform version blank",
       manifest("   "),
       {},
       {},
       true,
       "manifest 缺少 tidewick / tidewick_with_deps 版本，无法执行标准布局升级"},
      {"node version blank",
       manifest(kTarget, " "),
       {},
       {},
       false,
       "manifest 缺少 node 组件版本，无法确定 pin 目标"},
      {"installed node older than the pin",
       manifest(kTarget, "24.0.0"),
       {},
       {},
       false,
       "manifest 要求 node=24.0.0 但未提供 node 行包"},
      {"archive without a target",
       manifest(),
       "/dl/node-v22.14.0-linux-x64.tar.xz",
       {},
       true,
       "缺少 target_node_version 参数"},
      {"archive of another version", manifest(), "/dl/node-v22.15.0-linux-x64.tar.xz", "22.14.0",
       false, "node 行包版本不一致"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSteps steps;
    fakes::RecordingApp app;
    auto a = args(false);
    a.manifest_json = c.manifest;
    a.node_archive = c.archive;
    a.target_node_version = c.target;
    auto r = install_cli_upgrade_tiered(app, a, steps);
    if (c.rejected) {
      ASSERT_FALSE(r);
      // rfind with position 0 can match only at the very start, which makes this a prefix test.
      EXPECT_EQ(r.error().rfind(c.text, 0), 0u) << r.error();
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_FALSE(r->success);
      EXPECT_TRUE(r->updated_components.empty());
      EXPECT_EQ(r->error.value_or("").rfind(c.text, 0), 0u) << r->error.value_or("");
    }
    // Not even "stop" may appear here, and the next check demands that no progress line was sent
    // either.
    EXPECT_TRUE(steps.calls.empty());
    EXPECT_TRUE(app.payloads("deploy:log").empty());
  }
}

// A failed Node.js tier ends the run at once: npm is not tried and the Gateway is not started
// again.
TEST_F(TieredUpgrade, FailedNodeTierLeavesTheGatewayStopped) {
  auto a = args(false);
  a.node_archive = "/dl/node-v22.14.0-linux-x64.tar.xz";
  a.target_node_version = kPinned;
  // Every element has to be the same pair type for the braced list to work, hence the explicit
  // Result<InstallResult> around each outcome. An error reads 安装异常 and an answer of false reads
  // 安装失败, with nothing after the colon when there is no text.
  for (auto [outcome, text] :
       {std::pair{Result<InstallResult>(err("disk full")), "Node.js 安装异常: disk full"},
        std::pair{Result<InstallResult>(InstallResult{false, "", std::string("bad archive")}),
                  "Node.js 安装失败: bad archive"},
        std::pair{Result<InstallResult>(InstallResult{false, "", std::nullopt}),
                  "Node.js 安装失败: "}}) {
    ScriptedSteps steps;
    steps.node = outcome;
    auto r = install_cli_upgrade_tiered(app_, a, steps);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->success);
    EXPECT_EQ(r->error, text);
    EXPECT_TRUE(r->updated_components.empty());
    EXPECT_EQ(steps.calls.size(), 2u) << "stop and the Node.js tier only";
  }
}

// Cancelling during npm keeps the finished Node.js update and tries to start the Gateway again.
// The three restart outcomes change only the progress line; the answer stays "cancelled by the
// user".
TEST_F(TieredUpgrade, CancelAfterTheNodeTierRestartsTheGateway) {
  fakes::LogCapture logs;
  auto a = args(false);
  a.node_archive = "/dl/node-v22.14.0-linux-x64.tar.xz";
  a.target_node_version = kPinned;
  steps_.npm = npm_cancelled;
  for (auto [start, line] :
       {std::pair{Result<bool>(true), "AI 助手已恢复 ✅"},
        std::pair{Result<bool>(false), "Gateway 恢复后未检测到监听，可能需要手动启动"},
        std::pair{Result<bool>(err("spawn failed")), "Gateway 恢复失败: spawn failed"}}) {
    // steps_ is shared by the three runs, so old calls are dropped to make back() speak for the
    // current one.
    steps_.calls.clear();
    steps_.start = start;
    fakes::RecordingApp app;
    auto r = install_cli_upgrade_tiered(app, a, steps_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "用户取消了安装");
    // The Node.js tier was done before the cancellation, so it stays listed although the run did
    // not succeed.
    EXPECT_EQ(r->updated_components, Strings{"node"});
    EXPECT_EQ(steps_.calls.back(), "start");
    EXPECT_TRUE(has_line(lines_of(app), line)) << line;
  }
  EXPECT_NE(logs.text().find("[cli-upgrade] 安装已取消，已更新组件=[node]"), std::string::npos);
}

TEST_F(TieredUpgrade, SwitchRequestsDoNotOutliveTheirRun) {
  // A request made before the run is cleared when the run starts.
  request_upgrade_snapshot_switch();
  // No snapshot is scripted, so a request that survived into this run would end in the "switched,
  // but the snapshot failed" error instead of the cancellation text.
  steps_.npm = npm_cancelled;
  auto r = run(args(false));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "用户取消了安装");
  // A request consumed by one run does not steer the next one.
  ScriptedSteps first;
  first.npm = npm_cancelled_after_switch;
  first.snapshots = {true};
  ASSERT_TRUE(install_cli_upgrade_tiered(app_, args(false), first)->success);
  ScriptedSteps second;
  second.npm = npm_cancelled;
  // A working snapshot is offered on purpose. If the first run's request leaked into this one, the
  // run would succeed, and the expected cancellation error would be missing.
  second.snapshots = {true};
  EXPECT_EQ(install_cli_upgrade_tiered(app_, args(false), second)->error, "用户取消了安装");
}

// Trouble in stopping the Gateway, in doctor or in the final start is reported as a progress line,
// while the upgrade itself still counts as a success.
TEST_F(TieredUpgrade, LateStepsNeverFailTheRun) {
  struct Case {
    const char* what;
    std::function<Result<sdk::DoctorOutput>()> doctor;
    Result<bool> stop;
    Result<bool> start;
    Strings lines;
  };
  // The doctor outcomes cover a non-zero exit, an error and an exception, each with its own
  // wording. In the first, " \n some checks failed \r\n" must be trimmed to "some checks failed"
  // before it is appended to the line.
  const Case cases[] = {
      {"doctor exits non-zero",
       [] {
         return Result<sdk::DoctorOutput>(sdk::DoctorOutput{2, "", " \n some checks failed \r\n"});
       },
       true,
       true,
       {"doctor --fix 部分修复未成功: some checks failed"}},
      {"doctor cannot run",
       [] { return Result<sdk::DoctorOutput>(err("timed out after 120s")); },
       true,
       true,
       {"doctor --fix 执行失败（不影响升级）: timed out after 120s"}},
      {"doctor task failed",
       []() -> Result<sdk::DoctorOutput> { throw std::runtime_error("worker gone"); },
       true,
       true,
       {"doctor --fix 异常（不影响升级）: worker gone"}},
      {"gateway not listening and stop failed",
       [] { return Result<sdk::DoctorOutput>(sdk::DoctorOutput{}); },
       err("no gateway"),
       false,
       {"停止 Gateway 失败（可能未在运行）: no gateway",
        "Gateway 启动后未检测到监听，可能需要手动启动"}},
      {"gateway start fails",
       [] { return Result<sdk::DoctorOutput>(sdk::DoctorOutput{}); },
       true,
       err("port taken"),
       {"Gateway 启动失败: port taken"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSteps steps;
    steps.doctor = c.doctor;
    steps.stop = c.stop;
    steps.start = c.start;
    fakes::RecordingApp app;
    auto r = install_cli_upgrade_tiered(app, args(false), steps);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->success);
    const auto lines = lines_of(app);
    for (const auto& l : c.lines)
      EXPECT_TRUE(has_line(lines, l)) << l;
    // The closing line must still come last and count one component, which shows that the run
    // carried on past the failed step.
    EXPECT_EQ(lines.back().text, "升级完成，共更新 1 个组件");
  }
}

TEST_F(TieredUpgrade, BigJumpStartsFromAnEmptyTree) {
  // From 2025.12.1 to 2026.1.6 counts as a big jump, unlike the 2026.1.2 that SetUp installed.
  installed_platform("2025.12.1");
  const fs::path modules = tools() / "tidewick/node_modules";
  // Starts as true so that the test fails if the npm step never runs.
  bool tree_there = true;
  steps_.npm = [&] {
    // The tree has to be checked while npm is being called, because the rule is that the old
    // modules are gone before the new install begins.
    tree_there = fs::exists(modules);
    return Result<InstallResult>(InstallResult{true, "", {}});
  };
  auto r = run(args(false));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success);
  EXPECT_FALSE(tree_there);
  EXPECT_TRUE(has_line(lines_of(app_), "检测到大版本跳跃，清理旧依赖树以做干净全量安装..."));
}

// Holds one run inside its npm step on another thread, so that the second request certainly
// arrives while the first is active.
TEST_F(TieredUpgrade, OneRunAtATime) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  ScriptedSteps blocking;
  // Reports that the step was reached, then waits for permission to go on. A promise can be set
  // only once, so these steps serve a single run.
  blocking.npm = [&] {
    entered.set_value();
    released.wait();
    return Result<InstallResult>(InstallResult{true, "", {}});
  };
  // A separate app keeps the background run from recording into the one the main thread uses.
  fakes::RecordingApp first_app;
  auto first = std::async(std::launch::async, [&] {
    return install_cli_upgrade_tiered(first_app, args(false), blocking);
  });
  // Without this wait the second request could arrive first, become the active run and succeed.
  entered.get_future().wait();
  auto second = run(args(false));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kUpgradeAlreadyRunning);
  // The refused run used steps_, so an empty list proves that it was turned away before its first
  // step.
  EXPECT_TRUE(steps_.calls.empty());
  // Must come before first.get(), which would otherwise wait forever for a run that is still
  // blocked.
  release.set_value();
  EXPECT_TRUE(first.get()->success);
  EXPECT_TRUE(run(args(false))->success);  // free again afterwards
}

// Goes through the command table rather than the function, so it checks registration, argument
// decoding and the replies a caller sees.
TEST(TieredCommands, CancelSendsItsLineAndSwitchIsSynchronous) {
  cmd::CommandTable table;
  register_commands(table);
  EXPECT_EQ(table.mode_of("install_cli_upgrade_tiered"), cmd::Mode::Async);
  EXPECT_EQ(table.mode_of("cancel_install_cli_upgrade"), cmd::Mode::Async);
  // Being synchronous, the request is recorded before the call returns, so a cancellation sent
  // afterwards finds it in place.
  EXPECT_EQ(table.mode_of("request_upgrade_snapshot_switch"), cmd::Mode::Sync);
  fakes::RecordingApp app;
  auto [inv, responder] = fakes::make_call("cancel_install_cli_upgrade", json::Value::object());
  ASSERT_TRUE(table.dispatch(std::move(inv), cmd::Context{&app, nullptr, nullptr}));
  // Waiting for the reply first matters because the command is asynchronous; only then can its log
  // line be expected.
  EXPECT_EQ(responder->wait().json, "null");
  EXPECT_EQ(app.payloads("deploy:log"),
            Strings{R"({"line":"用户取消了安装","i18n_key":"cli_upgrade.install_cancelled"})"});
  // A missing required flag is refused before the body runs.
  auto [inv2, responder2] = fakes::make_call(
      "install_cli_upgrade_tiered", json::Value{{"manifestJson", "{}"}, {"installDir", "/x"}});
  ASSERT_TRUE(table.dispatch(std::move(inv2), cmd::Context{&app, nullptr, nullptr}));
  auto refused = responder2->wait();
  EXPECT_FALSE(refused.ok);
  // The refusal has to name the missing argument in the caller's own spelling, useCdnSnapshot.
  EXPECT_NE(refused.json.find("useCdnSnapshot"), std::string::npos);
}

}  // namespace
}  // namespace tw::commands::upgrade
