#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/log.h"
#include "base/rotating_file_sink.h"
#include "tests/fakes/temp_dir.h"

namespace tw::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A clock the test moves by hand.
struct ManualClock {
  system_clock::time_point now = system_clock::from_time_t(1'800'000'000);
  Clock fn() {
    return [this] { return now; };
  }
};

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Config quiet;
    quiet.to_stdout = false;
    ASSERT_TRUE(configure(quiet).ok());
  }
  Status open_log(std::uint64_t max_bytes) {
    Config c = program_config(dir.path());
    c.to_stdout = false;
    c.max_file_bytes = max_bytes;
    c.clock = clock.fn();
    return configure(c);
  }
  fakes::TempDir dir;
  ManualClock clock;
};

TEST_F(LogFileTest, LineFormAndLevels) {
  ASSERT_TRUE(open_log(5'000'000).ok());
  Target app("tidewick_app_lib");
  app.info("[setup] hello {}", 1);
  app.debug("[setup] never written");
  Target(kWindowModule).info("window info dropped");
  Target("tidewick_app_lib::shell::window::sub").info("submodule info dropped too");
  Target(kWindowModule).warn("window warn kept");
  Target("tidewick_app_lib::commands::app_settings").error("[app_settings] bad");
  flush();

  std::time_t t = system_clock::to_time_t(clock.now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  std::string s(stamp);
  EXPECT_EQ(read_file(dir.path() / "logs.log"),
            s + "[INFO][tidewick_app_lib] [setup] hello 1\n" + s +
                "[WARN][tidewick_app_lib::shell::window] window warn kept\n" + s +
                "[ERROR][tidewick_app_lib::commands::app_settings] [app_settings] bad\n");
}

TEST_F(LogFileTest, RotatesBeforeAWriteWouldPassTheLimit) {
  ASSERT_TRUE(open_log(200).ok());
  Target app("tidewick_app_lib");
  std::string msg(40, 'x');  // 88 bytes a line with the prefix
  app.info("{}", msg);
  app.info("{}", msg);  // fits: < 200
  app.info("{}", msg);  // would pass 200: rotate first
  flush();
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names.count(rotated_name("logs", clock.now)));
  EXPECT_LE(fs::file_size(dir.path() / rotated_name("logs", clock.now)), 200u);
  std::string current = read_file(dir.path() / "logs.log");
  EXPECT_EQ(std::count(current.begin(), current.end(), '\n'), 1);
}

TEST_F(LogFileTest, KeepsFiveRotatedFilesAndMovesAClashAside) {
  ASSERT_TRUE(open_log(120).ok());
  Target app("tidewick_app_lib");
  std::string msg(80, 'y');
  for (int i = 0; i < 8; ++i) {
    app.info("{}", msg);
    clock.now += seconds(1);
  }
  flush();
  std::regex rotated(R"(logs_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)");
  int count = 0;
  for (const auto& n : names_in(dir.path())) count += std::regex_match(n, rotated);
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(fs::exists(dir.path() / "logs.log"));

  // Two rotations within one second: the earlier file gets ".bak".
  app.info("{}", msg);
  app.info("{}", msg);
  flush();
  EXPECT_TRUE(fs::exists(dir.path() / (rotated_name("logs", clock.now) + ".bak")));
}

TEST_F(LogFileTest, StartWithAFullFileRotatesFirst) {
  std::ofstream(dir.path() / "logs.log") << std::string(300, 'z');
  ASSERT_TRUE(open_log(300).ok());
  EXPECT_EQ(fs::file_size(dir.path() / "logs.log"), 0u);
  EXPECT_EQ(fs::file_size(dir.path() / rotated_name("logs", clock.now)), 300u);
}

TEST_F(LogFileTest, LogsAreTheUsersAloneAlsoWhenTheyExistedBefore) {
  auto mode_of = [](const fs::path& p) {
    return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask);
  };
  fs::permissions(dir.path(), fs::perms(0755));
  std::ofstream(dir.path() / "logs.log") << "old\n";
  fs::permissions(dir.path() / "logs.log", fs::perms(0644));
  ASSERT_TRUE(open_log(100).ok());
  EXPECT_EQ(mode_of(dir.path()), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "logs.log"), 0600u);
  Target("tidewick_app_lib").info("{}", std::string(80, 'r'));  // rotates: a new file
  flush();
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();
}

TEST_F(LogFileTest, UnusableDirectoryFailsTheSetUp) {
  std::ofstream(dir.path() / "file") << "x";
  Config c = program_config(dir.path() / "file" / "logs");
  c.to_stdout = false;
  EXPECT_FALSE(configure(c).ok());
}

}  // namespace
}  // namespace tw::log
