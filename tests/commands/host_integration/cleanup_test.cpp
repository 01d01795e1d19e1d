// The clean-up of an old installation: the exact progress lines of a run,
// each step's findings and removals, and the reply, with fakes for the port
// and process tables, the scheduler and the registry store, and a HOME of
// the test's own.
#include "commands/host_integration/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/deploy_log.h"
#include "platform/host/session_environment.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::host_integration {
namespace {

using tw::DeployLogPayload;

namespace fs = std::filesystem;
using host::RegValue;
using sdk::testing::RecordingSink;
using sdk::testing::slurp;
using sdk::testing::write_text;
using namespace std::chrono_literals;

// These tests run the clean-up steps against fakes and compare the progress lines, the removals
// and the returned counts. CleanupTest points HOME at a temporary folder, FakeCleanupHost answers
// for the port, processes, clock, scheduler and registry store, and a RecordingSink collects what
// a step reports. Two tests go through cleanup_tidewick for the whole run; most others call one
// step function directly. The fakes are configured before the call and inspected after it. The
// scheduler below only notes the names it is asked to remove, so its listing stays the same
// afterwards.
class FakeScheduler final : public host::TaskScheduler {
 public:
  // By default there is a header row and no task, which is what a clean machine needs.
  std::optional<std::string> listing = "\"TaskName\",\"Next Run Time\",\"Status\"\r\n";
  std::vector<std::string> removed;
  std::optional<std::string> query() override { return listing; }
  void remove(const std::string& name) override { removed.push_back(name); }
};

// Stands in for the machine: the public fields are the answers a test chooses, while `killed` and
// `sweeps` record what the step asked for. No real process is touched.
class FakeCleanupHost final : public CleanupHost {
 public:
  explicit FakeCleanupHost(fs::path store_file) : store_file_(std::move(store_file)) {}

  std::uint16_t port = 18789;
  // The listener's pid, and whether it is the platform's own.
  std::optional<std::uint32_t> listener;
  // False makes the holder of the port another program, which the stop step must leave running.
  bool listener_own = true;
  bool kill_succeeds = true;
  // Returned by the sweep as the number of further processes it ended.
  std::uint32_t node_kills = 0;
  std::vector<std::uint32_t> killed;
  // What the sweep was told had ended already, per call.
  std::vector<sdk::EndedSet> sweeps;
  // A fixed path outside the test's HOME. The commands in the scheduled task test are written with
  // this same prefix, so both have to change together.
  std::optional<fs::path> tools = fs::path("/home/me/kzqtidewick/tools");
  FakeScheduler tasks;
  bool store_opens = true;
  // Moments handed out by now(), one per call; then the last one again.
  std::vector<std::chrono::nanoseconds> moments;

  // Plays the moments back by call number. With {0ns, 40ms} the third call gives 40ms again, so
  // later steps measure zero. With no moments each call gives zero and each duration prints as
  // 0.0s.
  std::chrono::steady_clock::time_point now() override {
    const auto at = calls_ < moments.size() ? moments[calls_]
                    : moments.empty()       ? 0ns
                                            : moments.back();
    ++calls_;
    return std::chrono::steady_clock::time_point(at);
  }
  std::uint16_t gateway_port() override { return port; }
  // Answers for the configured port only. A step that asked about some other port would find
  // nobody there, and the test that expects a kill would fail.
  std::optional<sdk::PortHolder> port_holder(std::uint16_t p) override {
    if (p != port || !listener) return std::nullopt;
    sdk::PortHolder holder;
    holder.process.pid = *listener;
    holder.process.name = "python3";
    holder.own = listener_own;
    return holder;
  }
  // The pid is noted even when the kill is set to fail, so a test can tell an attempt from a
  // success.
  bool kill_process(const host::ProcessEntry& process) override {
    killed.push_back(process.pid);
    return kill_succeeds;
  }
  // Copies the set as it was on entry and adds nothing to it, so `sweeps` shows what the earlier
  // kill contributed.
  std::uint32_t end_own_processes(sdk::EndedSet& ended) override {
    sweeps.push_back(ended);
    return node_kills;
  }
  host::TaskScheduler& scheduler() override { return tasks; }
  std::optional<fs::path> own_tools() override { return tools; }
  // The failure comes before a store is made. Otherwise each call opens the same file as store(),
  // which lets a test seed the Path beforehand and read the result afterwards.
  Result<host::RegistryStore> user_registry() override {
    if (!store_opens) return err("cannot read the store");
    return host::RegistryStore(store_file_, false, {"Environment"});
  }
  host::RegistryStore store() { return host::RegistryStore(store_file_, false, {"Environment"}); }

 private:
  fs::path store_file_;
  std::size_t calls_ = 0;
};

// A HOME of the test's own with the machine's registry store in it.
class CleanupTest : public ::testing::Test {
 protected:
  fs::path home() const { return home_dir_.path(); }

  // Must stay the first member: the HOME guard and the host take their paths from it while they
  // are initialised. Members are destroyed in reverse order, so the folder also outlives them.
  fakes::TempDir home_dir_;
  fakes::EnvGuard home_{"HOME", home_dir_.path().string()};
  // Unset together with XDG_CONFIG_HOME, so that values from the machine running the tests cannot
  // lead a step out of the temporary HOME.
  fakes::EnvGuard profile_{"USERPROFILE", std::nullopt};
  fakes::EnvGuard xdg_{"XDG_CONFIG_HOME", std::nullopt};
  FakeCleanupHost host{home_dir_ / "registry.json"};
  RecordingSink events;
};

// Expected payloads pass through the same to_json_text type as real ones, so the line, key and
// parameters are all compared. Without a key it describes a plain line, such as a timing or a
// separator.
std::string payload(std::string line, std::optional<std::string> key = std::nullopt,
                    std::optional<json::Value> params = std::nullopt) {
  return to_json_text(DeployLogPayload{std::move(line), std::move(key), std::move(params)});
}

// Gives the reply as text, so the comparison covers field names, their order and the explicit null
// of `error`.
std::string reply(const CleanupResult& r) {
  json::Record j;
  to_json(j, r);
  return j.dump();
}

const std::string kSeparator(40, '=');

// Each step reports its numbered title, then its finding, then its time, even when there is
// nothing to remove. The whole list is compared, so an added, missing or reordered line fails
// here.
TEST_F(CleanupTest, CleanMachineGivesTheExactSequenceAndAnEmptyTotal) {
  const auto result = cleanup_tidewick(events, host);
  EXPECT_EQ(reply(result), R"({"success":true,"total_cleaned":0,"error":null})");
  const std::vector<std::string> expected{
      payload(kSeparator),
      payload("   开始清理旧的 Tidewick 环境", "cleanup.start_title"),
      payload(kSeparator),
      payload("[1/6] 停止 Tidewick 进程...", "cleanup.step_stop_process"),
      payload("正在停止 Gateway 进程 (端口 18789)...", "cleanup.gateway_stopping",
              json::Value{{"port", 18789}}),
      payload("  ✓ 未发现运行中的 Tidewick 进程", "cleanup.no_process"),
      payload("⏱️ [cleanup 1/6] stop processes: 0.0s"),
      payload("[2/6] 卸载 npm 全局包...", "cleanup.step_uninstall_npm"),
      payload("  ✓ 未发现 npm 全局安装", "cleanup.no_npm"),
      payload("⏱️ [cleanup 2/6] uninstall npm: 0.0s"),
      payload("[3/6] 清理配置和数据目录...", "cleanup.step_clean_config"),
      payload("  ✓ 未发现配置目录", "cleanup.no_config"),
      payload("⏱️ [cleanup 3/6] clean config: 0.0s"),
      payload("[4/6] 清理安装目录...", "cleanup.step_clean_install"),
      payload("  ✓ 未发现安装目录", "cleanup.no_install"),
      payload("⏱️ [cleanup 4/6] clean install dir: 0.0s"),
      payload("[5/6] 清理计划任务...", "cleanup.step_clean_tasks"),
      payload("  ✓ 未发现相关计划任务", "cleanup.no_tasks"),
      payload("⏱️ [cleanup 5/6] clean tasks: 0.0s"),
      payload("[6/6] 清理 PATH 环境变量...", "cleanup.step_clean_path"),
      payload("  ✓ PATH 中无 tidewick 相关条目", "cleanup.no_path"),
      payload("⏱️ [cleanup 6/6] clean PATH: 0.0s"),
      payload("⏱️ [cleanup] total: 0.0s"),
      payload(kSeparator),
      payload("✅ 环境干净，无需清理", "cleanup.done_clean"),
      payload(""),
  };
  EXPECT_EQ(events.payloads(), expected);
  // The outer braces hold one empty set: the sweep ran exactly once although no listener was
  // found, and was told that nothing had ended yet.
  EXPECT_EQ(host.sweeps, std::vector<sdk::EndedSet>{{}});
  EXPECT_TRUE(host.killed.empty());
}

// The total of 3 is one Gateway ended plus two PATH entries removed; the other steps find nothing
// in the empty HOME. The port differs from the default to show that the messages use the one the
// host reports.
TEST_F(CleanupTest, GatewayAndTwoPathEntriesMakeThreeAndStepsAreTimed) {
  host.port = 19001;
  host.listener = 4242;
  // Seeds the file that user_registry() opens later, so this must happen before the run.
  ASSERT_TRUE(host.store()
                  .set("Environment", "Path",
                       RegValue::sz("/usr/bin:/home/me/kzqtidewick/tools:/opt/Tidewick/bin"))
                  .ok());
  // start, then a begin and an end per step, then the total's end.
  host.moments = {0ns, 0ns, 40ms, 1s, 1s + 12345ms};
  // Step 1 runs from 0ns to 40ms and prints 0.0s. Step 2 runs from 1s to 13.345s, so 12.345s
  // prints as 12.3s. The last moment then repeats, which makes the total 13.345s, printed as
  // 13.3s.
  const auto result = cleanup_tidewick(events, host);
  EXPECT_EQ(reply(result), R"({"success":true,"total_cleaned":3,"error":null})");
  EXPECT_EQ(host.killed, std::vector<std::uint32_t>{4242});

  const auto lines = events.lines();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("正在停止 Gateway 进程 (端口 19001)..."));
  EXPECT_TRUE(has("  ✗ 已终止 Gateway 进程 (端口 19001)"));
  EXPECT_TRUE(has("⏱️ [cleanup 1/6] stop processes: 0.0s"));
  EXPECT_TRUE(has("⏱️ [cleanup 2/6] uninstall npm: 12.3s"));
  EXPECT_TRUE(has("⏱️ [cleanup] total: 13.3s"));
  const auto payloads = events.payloads();
  // The summary is second to last because the run closes with an empty line.
  EXPECT_EQ(payloads[payloads.size() - 2],
            payload("✅ 清理完成！共清理 3 项", "cleanup.done_cleaned", json::Value{{"count", 3}}));
  // Both platform entries are gone, one under a home folder and one under /opt with a capital T.
  // The remaining entry keeps its value type and has no leftover colon.
  EXPECT_EQ(host.store().get("Environment", "Path").value(), RegValue::sz("/usr/bin"));
}

// The count is one for a Gateway that really ended plus whatever the sweep reports: a successful
// kill with two swept processes gives 3. A failed kill counts as nothing, and its pid must not be
// passed on as ended.
TEST_F(CleanupTest, StopProcessesCountsOnlyWhatWasEndedAndEachOnce) {
  struct Case {
    std::optional<std::uint32_t> listener;
    bool own;
    bool kill_succeeds;
    std::uint32_t node_kills;
    std::uint32_t count;
    std::vector<std::string> lines;  // after the Gateway line
    std::vector<std::uint32_t> killed;
    sdk::EndedSet swept_after;  // what the sweep is told has ended
  };
  const Case cases[] = {
      {std::nullopt, true, true, 0, 0, {"  ✓ 未发现运行中的 Tidewick 进程"}, {}, {}},
      {7, true, false, 0, 0, {"  ✓ 未发现运行中的 Tidewick 进程"}, {7}, {}},
      {7, true, true, 0, 1, {"  ✗ 已终止 Gateway 进程 (端口 18789)"}, {7}, {7}},
      {7,
       true,
       true,
       2,
       3,
       {"  ✗ 已终止 Gateway 进程 (端口 18789)", "  ✗ 已终止 2 个 Tidewick node 进程"},
       {7},
       {7}},
      {std::nullopt, true, true, 1, 1, {"  ✗ 已终止 1 个 Tidewick node 进程"}, {}, {}},
      // Another program on the port (a user's web server): left alone, not counted.
      {7, false, true, 0, 0, {"  ✓ 未发现运行中的 Tidewick 进程"}, {}, {}},
  };
  for (const auto& c : cases) {
    FakeCleanupHost fake{home() / "unused.json"};
    fake.listener = c.listener;
    fake.listener_own = c.own;
    fake.kill_succeeds = c.kill_succeeds;
    fake.node_kills = c.node_kills;
    RecordingSink sink;
    // Has to exist before the call, because the notice about a foreign program goes to the log and
    // not to the progress lines.
    sdk::testing::LogCapture logs;
    EXPECT_EQ(cleanup_stop_processes(sink, fake), c.count);
    auto lines = sink.lines();
    ASSERT_FALSE(lines.empty());
    // The Gateway line comes first in each case, with or without a listener. It is taken off here
    // so that the table lists only what differs.
    EXPECT_EQ(lines.front(), "正在停止 Gateway 进程 (端口 18789)...");
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines) << c.count;
    EXPECT_EQ(fake.killed, c.killed) << c.count;
    // There is one sweep per case, whatever happened to the listener. It receives pid 7 only after
    // a successful kill, so the sweep can know that process is already accounted for.
    EXPECT_EQ(fake.sweeps, std::vector<sdk::EndedSet>{c.swept_after}) << c.count;
    if (!c.own) {
      EXPECT_NE(logs.text().find("[cleanup] 端口 18789 已被其他程序占用: python3 (PID 7)，不是 "
                                 "Gateway，不终止"),
                std::string::npos)
          << logs.text();
    }
  }
}

// HOME is tried unset, empty and relative. None of these may be joined with the folder names,
// since the result would depend on the working folder.
TEST_F(CleanupTest, WithoutAUsableHomeTheFolderStepsSayNothing) {
  // Candidates relative to the working folder would be found here.
  fakes::TempDir work;
  // The working folder belongs to the whole process, so it is kept here and put back before `work`
  // is deleted.
  const fs::path previous = fs::current_path();
  fs::current_path(work.path());
  write_text(work / ".tidewick/x", "");
  write_text(work / "relative/home/kzqtidewick/x", "");
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/home")}) {
    // Overrides the fixture's HOME for one round only.
    fakes::EnvGuard no_home("HOME", value);
    RecordingSink sink;
    EXPECT_EQ(cleanup_npm_global(sink) + cleanup_config_dirs(sink) + cleanup_install_dirs(sink),
              0u);
    // Silence is the point: with a usable HOME and nothing to find, these steps would still report
    // that nothing was found.
    EXPECT_TRUE(sink.lines().empty()) << value.value_or("<unset>");
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(work / ".tidewick/x"));
  EXPECT_TRUE(fs::exists(work / "relative/home/kzqtidewick/x"));
}

// A Node.js folder of the old layout: bin/node records npm's arguments and
// the npm settings of its environment.
void make_node_folder(const fs::path& dir, bool with_npm) {
  // This package folder is what the npm step reports as a global installation.
  write_text(dir / "lib/node_modules/tidewick/package.json", "{}");
  // The script finds its own folder through $0, so npm-args lands in `dir`. It appends, so a
  // second run of npm would add lines and break the exact comparison. Sorting gives the settings a
  // stable order, and the case-blind grep also catches upper-case names.
  write_text(dir / "bin/node",
             "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../npm-args\"\n"
             "env | grep -i '^npm_config_' | sort >> \"$(dirname \"$0\")/../npm-args\"\n");
  // Without the execute bits the step could not start the script.
  fs::permissions(dir / "bin/node", fs::perms(0755));
  if (with_npm) write_text(dir / "lib/node_modules/npm/bin/npm-cli.js", "");
  write_text(dir / "bin/tidewick.cmd", "");
  // The link's target is not created here, so the link dangles. Tests have to look at the link
  // itself to know whether it is still there.
  fs::create_symlink("../lib/node_modules/tidewick/tidewick.mjs", dir / "bin/tidewick");
}

// Of the folders set up first, node-22 alone has the right name, the package and npm, hence the
// count of 1. node-20 has no npm to run, yet it is reported and its shims are deleted.
TEST_F(CleanupTest, NpmStepUninstallsFromNodeFoldersOnlyAndDeletesTheirShims) {
  // The user's own npm settings would move a global uninstall elsewhere.
  fakes::EnvGuard prefix("npm_config_prefix", (home() / ".npm-global").string());
  // The upper-case spelling checks that settings are recognised whatever their case.
  fakes::EnvGuard user_config("NPM_CONFIG_USERCONFIG", (home() / ".npmrc").string());
  const fs::path tools = home() / "kzqtidewick/tools";
  make_node_folder(tools / "node-22", true);
  make_node_folder(tools / "node-20", false);     // the package, but no npm
  make_node_folder(tools / "Node-18", true);      // not a "node-" folder
  fs::create_directories(tools / "node-16/bin");  // no package
  EXPECT_EQ(cleanup_npm_global(events), 1u);

  const std::string found = "  发现 npm 全局安装: ";
  // The found lines come in name order, node-20 before node-22, although the folders were made the
  // other way round.
  EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                found + (tools / "node-20/lib/node_modules/tidewick").string(),
                                found + (tools / "node-22/lib/node_modules/tidewick").string(),
                                "  ✗ 已通过 npm uninstall -g 卸载"}));
  // The exact text proves that npm ran once, with the prefix of its own node folder. Had the
  // user's prefix or upper-case setting reached it, the grep would have recorded an additional
  // line.
  EXPECT_EQ(slurp(tools / "node-22/npm-args"),
            (tools / "node-22/lib/node_modules/npm/bin/npm-cli.js").string() +
                " uninstall -g tidewick --prefix " + (tools / "node-22").string() +
                "\nnpm_config_globalconfig=/dev/null\nnpm_config_userconfig=/dev/null\n");
  EXPECT_FALSE(fs::exists(tools / "node-20/npm-args"));
  EXPECT_FALSE(fs::exists(tools / "Node-18/npm-args"));
  for (const char* dir : {"node-22", "node-20"}) {
    // symlink_status looks at the link itself. Plain exists() would follow the dangling link and
    // say false even if the shim had been left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tools / dir / "bin/tidewick"))) << dir;
    EXPECT_FALSE(fs::exists(tools / dir / "bin/tidewick.cmd")) << dir;
  }
  EXPECT_TRUE(fs::exists(tools / "Node-18/bin/tidewick.cmd"));

  // A `bin` that links out of the installation: its shims are not ours.
  fakes::TempDir outside;
  write_text(outside / "bin/tidewick", "the user's own");
  // This folder has the package and a matching name, so only the check on where `bin` leads can
  // protect the file outside.
  make_node_folder(tools / "node-24", false);
  fs::remove_all(tools / "node-24/bin");
  fs::create_directory_symlink(outside / "bin", tools / "node-24/bin");
  RecordingSink linked;
  (void)cleanup_npm_global(linked);
  EXPECT_EQ(slurp(outside / "bin/tidewick"), "the user's own");
  // Removes the link and not its target, and leaves the next case without this folder.
  fs::remove_all(tools / "node-24");

  // Only a folder without npm: found, but nothing counted.
  fs::remove_all(tools / "node-22");
  RecordingSink again;
  EXPECT_EQ(cleanup_npm_global(again), 0u);
  // node-20 still holds its package, as only its shims were deleted, so it is found again. With
  // nothing uninstalled, the closing line still says that none was found.
  EXPECT_EQ(again.lines().back(), "  ✓ 未发现 npm 全局安装");
}

// Covers a folder, a plain file, a link and an entry under .config, which make up the four config
// removals. The install folder is left to its own step.
TEST_F(CleanupTest, FolderStepsRemoveLinksAsLinksAndReportSizes) {
  fakes::TempDir outside;
  write_text(outside / "keep/data.txt", "precious");
  const fs::path config = home() / ".config";
  write_text(home() / ".tidewick/tidewick.json", "{}");
  write_text(home() / ".tidewickrc", "a plain file");
  fs::create_directory_symlink(outside / "keep", home() / "tidewicktest");
  write_text(config / "tidewick/state", "x");
  const fs::path install = home() / "kzqtidewick";
  // 262144 bytes are exactly 0.25 MB, which is reported as 0.2 because ties round to the even
  // digit.
  write_text(install / "tools/blob", std::string(262144, 'x'));

  EXPECT_EQ(cleanup_config_dirs(events), 4u);
  EXPECT_EQ(cleanup_install_dirs(events), 1u);
  const auto payloads = events.payloads();
  // One line per removal and nothing else: four from the config step, then one from the install
  // step, in which the size appears.
  ASSERT_EQ(payloads.size(), 5u);
  EXPECT_EQ(payloads[0], payload("  ✗ 删除配置目录: " + (home() / ".tidewick").string(),
                                 "cleanup.config_removed",
                                 json::Value{{"path", (home() / ".tidewick").string()}}));
  EXPECT_EQ(events.lines()[3], "  ✗ 删除配置目录: " + (config / "tidewick").string());
  EXPECT_EQ(payloads[4], payload("  ✗ 删除安装目录: " + install.string() + " (0.2 MB)",
                                 "cleanup.install_removed",
                                 json::Value{{"path", install.string()}, {"size", "0.2"}}));
  for (const char* name :
       {".tidewick", ".tidewickrc", "tidewicktest", ".config/tidewick", "kzqtidewick"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(home() / name))) << name;
  // Deleting the link `tidewicktest` must not empty the folder it points to.
  EXPECT_EQ(slurp(outside / "keep/data.txt"), "precious");

  // A link inside the install folder goes; what it points to stays.
  write_text(install / "tools/file", "1234567890");
  fs::create_directory_symlink(outside / "keep", install / "tools/link");
  // The file gives 10 bytes. The link counts with the length of its target path and not with the 8
  // bytes of data.txt behind it, and the folders add nothing.
  EXPECT_EQ(dir_size_bytes(install), 10 + (outside / "keep").string().size());
  RecordingSink again;
  EXPECT_EQ(cleanup_install_dirs(again), 1u);
  EXPECT_FALSE(fs::exists(install));
  EXPECT_EQ(slurp(outside / "keep/data.txt"), "precious");
}

// 262144 and 786432 bytes are the ties 0.25 and 0.75, which go to 0.2 and 0.8. 52428 bytes lie
// just below 0.05 and give 0.0. Large sizes stay in megabytes.
TEST(CleanupSizes, MegabytesHaveOneDecimalWithTiesToEven) {
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0.0"},
                                                         {262144, "0.2"},
                                                         {786432, "0.8"},
                                                         {1048576, "1.0"},
                                                         {52428, "0.0"},
                                                         {52429 * 2, "0.1"},
                                                         {1048576ull * 1536, "1536.0"}};
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(megabytes_text(bytes), text) << bytes;
}

// The command decides, not the name. The first task runs the entry script under the tools folder
// and the third runs `tidewick gateway`, so both go. The tar and rsync tasks merely mention the
// word in a path, and the last task has no command at all.
TEST_F(CleanupTest, ScheduledTasksGoOnlyWhenTheyRunThePlatformsCommand) {
  const std::string node = "/home/me/kzqtidewick/tools/node-v22/bin/node";
  const std::string entry =
      "/home/me/kzqtidewick/tools/tidewick/node_modules/tidewick/tidewick.mjs";
  host.tasks.listing =
      "\"TaskName\",\"Next Run Time\",\"Status\",\"Task To Run\"\r\n"
      "\"\\Tidewick Gateway\",\"N/A\",\"Ready\",\"" +
      node + " " + entry +
      " gateway\"\r\n"
      "\"\\Microsoft\\Windows\\Defrag\",\"N/A\",\"Ready\",\"defrag.exe -c\"\r\n"
      "\"0 3 * * 1,5 tidewick gateway --force\",\"N/A\",\"Ready\",\"0 3 * * 1,5 tidewick gateway "
      "--force\"\r\n"
      "\"0 3 * * * tar czf /mnt/backup/tidewick-notes/h.tgz /home/me\",\"N/A\",\"Ready\","
      "\"0 3 * * * tar czf /mnt/backup/tidewick-notes/h.tgz /home/me\"\r\n"
      "\"my-tidewick-notes-sync.timer\",\"N/A\",\"Ready\",\"/usr/bin/rsync -a /home/me/n "
      "/mnt/tidewick\"\r\n"
      "PlainTidewickSync,N/A,Ready,\"\"\n";
  // One of the two names contains a comma inside quotes, so splitting the rows at every comma
  // would remove the wrong name.
  EXPECT_EQ(cleanup_scheduled_tasks(events, host.tasks, host.tools), 2u);
  const std::vector<std::string> names{"\\Tidewick Gateway",
                                       "0 3 * * 1,5 tidewick gateway --force"};
  EXPECT_EQ(host.tasks.removed, names);
  EXPECT_EQ(events.payloads()[0],
            payload("  ✗ 删除计划任务: \\Tidewick Gateway", "cleanup.task_removed",
                    json::Value{{"name", "\\Tidewick Gateway"}}));

  // A listing without commands (or without a tools folder) names nothing of ours.
  for (std::optional<std::string> listing :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("\"tidewick header only\"\n"),
        std::optional<std::string>("\"TaskName\",\"Next Run Time\",\"Status\"\r\n"
                                   "\"\\Tidewick Gateway\",\"N/A\",\"Ready\"\r\n")}) {
    FakeScheduler none;
    none.listing = listing;
    RecordingSink sink;
    EXPECT_EQ(cleanup_scheduled_tasks(sink, none, host.tools), 0u);
    // Even a task called Tidewick Gateway stays when the listing has no command column, and a
    // failed query is reported like an empty one.
    EXPECT_EQ(sink.lines(), std::vector<std::string>{"  ✓ 未发现相关计划任务"});
  }
  // The copy carries the full listing, so both matching tasks are present and the missing tools
  // folder is the sole reason for the zero.
  FakeScheduler all = host.tasks;
  RecordingSink sink;
  EXPECT_EQ(cleanup_scheduled_tasks(sink, all, std::nullopt), 0u);
  // The header is skipped and only the first column is kept. A doubled quote inside a quoted field
  // becomes one quote, and unquoted names are accepted too.
  EXPECT_EQ(task_names("\"TaskName\",\"X\"\n\"a,\"\"b\"\"\",\"N/A\"\nplain,\"x\"\n"),
            (std::vector<std::string>{"a,\"b\"", "plain"}));
}

// Only matching entries are cut out. "/bin::X:" splits into "/bin", "", X and "", and dropping X
// leaves "/bin::", so empty entries survive. Variables stay unexpanded, the value type is kept,
// and a multi-string value is not touched.
TEST_F(CleanupTest, PathStepRemovesPlatformEntriesAndKeepsTheRestAsItWas) {
  struct Case {
    std::optional<RegValue> before;
    std::optional<RegValue> after;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {RegValue::sz("/bin::/home/me/KZQTIDEWICK/tools:"),
       RegValue::sz("/bin::"),
       {"/home/me/KZQTIDEWICK/tools"}},
      {RegValue::expand_sz("$HOME/.tidewick/bin:/usr/bin:${X}"),
       RegValue::expand_sz("/usr/bin:${X}"),
       {"$HOME/.tidewick/bin"}},
      {RegValue::sz("/opt/TIDEWIC\xE2\x84\xAA/bin:/usr/bin"),
       RegValue::sz("/usr/bin"),
       {"/opt/TIDEWIC\xE2\x84\xAA/bin"}},
      {RegValue::sz("/usr/bin:/opt/tide/wick"), RegValue::sz("/usr/bin:/opt/tide/wick"), {}},
      {RegValue::multi_sz({"/x/tidewick"}), RegValue::multi_sz({"/x/tidewick"}), {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    fakes::TempDir dir;
    // Each case gets a fresh HOME, so a session environment file written by one case cannot be
    // mistaken for the work of the next.
    fakes::EnvGuard own_home("HOME", dir.path().string());
    FakeCleanupHost fake{dir / "registry.json"};
    if (c.before) {
      ASSERT_TRUE(fake.store().set("Environment", "Path", *c.before).ok());
    }
    RecordingSink sink;
    EXPECT_EQ(cleanup_user_path(sink, fake), c.removed.size());
    // For the absent value this also checks that the step did not create an empty Path.
    EXPECT_EQ(fake.store().get("Environment", "Path").value(), c.after);
    std::vector<std::string> lines;
    for (const auto& entry : c.removed)
      lines.push_back("  ✗ 移除 PATH 条目: " + entry);
    if (c.removed.empty()) lines.push_back("  ✓ PATH 中无 tidewick 相关条目");
    EXPECT_EQ(sink.lines(), lines);
    // The session environment follows a rewrite only.
    EXPECT_EQ(fs::exists(*host::session_environment_file()), !c.removed.empty())
        << (c.before ? c.before->text : "absent");
  }

  // Two ways to fail: the store does not open, or it opens on a file whose content cannot be
  // parsed. Both count zero and give the same line, so an unreadable registry does not stop the
  // clean-up.
  host.store_opens = false;
  EXPECT_EQ(cleanup_user_path(events, host), 0u);
  write_text(host.store().file(), "{ not a store");
  host.store_opens = true;
  EXPECT_EQ(cleanup_user_path(events, host), 0u);
  EXPECT_EQ(events.lines(),
            (std::vector<std::string>{"  ✓ 无法读取 PATH 注册表", "  ✓ 无法读取 PATH 注册表"}));
}

}  // namespace
}  // namespace tw::commands::host_integration
