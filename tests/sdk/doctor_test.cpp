/*
 * Runs the doctor check and fix against a scripted fake tidewick and compares both the returned
 * result and the log text. Tests that start a run first write the fake's behaviour with
 * home.control, then open a LogCapture, then make the call; the script must be in place before the
 * process starts. A run that finishes counts as a result even when its exit code reports failure,
 * while one that hits the limit or cannot start is an error with an exact message.
 */
#include "commands/tidewick_sdk/doctor.h"

#include "platform/host/process.h"
#include "tests/fakes/process_state.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
using json::Value;

class Doctor : public ::testing::Test {
 protected:
  // The path setting belongs to the whole process, so it is reset here; a value left by an earlier
  // test could otherwise decide which node is found.
  void SetUp() override {
    ASSERT_FALSE(testing::machine_node().empty()) << "the tests need node on PATH";
    home.deploy();
    host::set_process_path(std::nullopt);
  }
  testing::PlatformHome home;
};

TEST_F(Doctor, FinishedRunWithFailureCodeIsAResult) {
  // The stderr bytes are given in hex because 0xff cannot occur in valid UTF-8: a runner that
  // decoded the output would change it, and the byte comparison below would fail.
  home.control(Value::array({{{"match", V{"doctor"}},
                              {"stdout", "check A: failed\n"},
                              {"stderr_hex", "ff0a"},
                              {"exit", 1}}}));
  testing::LogCapture logs;
  auto got = doctor_check();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->exit_code, 1);
  EXPECT_EQ(got->stdout_bytes, "check A: failed\n");
  EXPECT_EQ(got->stderr_bytes, "\xff\n");  // raw, undecoded
  std::string log = logs.text();
  EXPECT_NE(log.find("[doctor] 开始执行: "), std::string::npos);
  EXPECT_NE(log.find("(超时=30s)"), std::string::npos);
  EXPECT_NE(log.find("[doctor] 执行完成: exit_code=1, 耗时="), std::string::npos);
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos);
  EXPECT_EQ(home.last_call()["argv"], (V{"doctor", "--non-interactive"}));
}

TEST_F(Doctor, HangingRunsAreKilledAtTheLimit) {
  // Nothing here depends on how far the fake got before the limit: on a
  // loaded machine Node.js alone can take longer than a second to start.
  struct Case {
    bool fix;
    std::string error;
    std::string warn;
  };
  home.control(Value::array({{{"match", V{"doctor"}}, {"stdout", "working\n"}, {"hang", true}}}));
  for (const Case& c :
       {Case{false, "tidewick doctor 超时 (1s)，已终止。可能是系统环境诊断命令阻塞。",
             "[doctor] 执行超时 (1s)，强制终止子进程 pid="},
        Case{true, "tidewick doctor --fix 超时 (1s)，已终止。",
             "[doctor] --fix 执行超时 (1s)，强制终止子进程 pid="}}) {
    // A new capture for each case keeps the first case's lines from satisfying the checks of the
    // second.
    testing::LogCapture logs;
    auto got = c.fix ? doctor_fix(std::chrono::seconds(1)) : doctor_check(std::chrono::seconds(1));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    std::string log = logs.text();
    EXPECT_NE(log.find(c.warn), std::string::npos) << log;
    EXPECT_EQ(log.find("working"), std::string::npos) << "output of a killed run is discarded";
  }
}

TEST_F(Doctor, LimitHoldsWhenAGrandchildKeepsThePipes) {
  // The limit is far above what the run needs, so that a slow start on a
  // loaded machine does not reach it; the grandchild holds the pipes until
  // it is killed, so without the limit this run would never end.
  home.control(Value::array(
      {{{"match", V{"doctor"}}, {"stdout", "done\n"}, {"grandchild_hang", true}, {"exit", 0}}}));
  testing::LogCapture logs;
  auto got = doctor_check(std::chrono::seconds(8));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->exit_code, 0);
  EXPECT_EQ(got->stdout_bytes, "done\n");
  auto pid_file = home.home() / ".fake-tidewick" / "grandchild.pid";
  ASSERT_TRUE(fs::exists(pid_file)) << logs.text();
  EXPECT_TRUE(fakes::ends_soon(std::stoi(testing::slurp(pid_file))))
      << "the grandchild outlived the run";
  EXPECT_NE(logs.text().find("输出管道在 8s 后仍被占用"), std::string::npos) << logs.text();
}

TEST_F(Doctor, LargeOutputFinishesAndTheLogIsCut) {
  // 300000 bytes exceed the default 64 KiB of a Linux pipe, so the run ends only if output is
  // drained while the child writes. The stderr text is three newlines and two blanks, hence
  // stderr_len=5 although it counts as blank.
  home.control(
      Value::array({{{"match", V{"doctor"}}, {"stdout_bytes", 300000}, {"stderr", "\n\n  \n"}}}));
  testing::LogCapture logs;
  auto got = doctor_fix();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->stdout_bytes.size(), 300000u);
  std::string log = logs.text();
  EXPECT_NE(log.find("stdout_len=300000, stderr_len=5"), std::string::npos) << log;
  EXPECT_NE(log.find("...(截断)"), std::string::npos);
  EXPECT_EQ(log.find("[doctor] --fix stderr:"), std::string::npos) << "blank output is not logged";
  EXPECT_EQ(home.last_call()["argv"], (V{"doctor", "--fix", "--non-interactive"}));
}

TEST_F(Doctor, StartFailure) {
  // Both sources of node have to go: the one in the deployed folder, and any that the machine's
  // own PATH would supply.
  fs::remove(home.node_bin() / "node");
  fakes::EnvGuard path("PATH", (home.home() / "empty").string());
  auto got = doctor_check();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "Failed to spawn tidewick doctor: 未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)");
}

}  // namespace
}  // namespace tw::sdk
