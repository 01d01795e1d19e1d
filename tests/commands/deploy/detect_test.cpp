// Detection: the dependency matrix against fake `node`, `git` and `tidewick`
// programs, the Node.js version rule, the port table and the platform answer.
#include "commands/deploy/detect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/host/host_profile.h"
#include "platform/host/process.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A HOME of the test's own with an optional deployed Node.js, and a search
// path that holds only the test's fake programs.
class DetectTest : public ::testing::Test {
 protected:
  // Both variables that could name a home folder are controlled, so an installation on the real
  // machine is not found. `dir` is ready for use here because it is declared before the guards.
  DetectTest() : home_("HOME", dir.path().string()), profile_("USERPROFILE", std::nullopt) {
    fs::create_directories(path_bin());
    host::set_process_path(path_bin().string());
  }
  // The search path applies to the whole process; left in place, it would send later tests to a
  // deleted folder.
  ~DetectTest() override { host::set_process_path(std::nullopt); }

  fs::path path_bin() const { return dir / "path-bin"; }
  // The version in this folder name does not decide the answer: the matrix puts a program printing
  // v20.11.1 here and expects that version.
  fs::path deployed_bin() const { return dir / "kzqtidewick/tools/node-v22.14.0-linux-x64/bin"; }
  fs::path runs() const { return dir / "runs.log"; }

  // A program that records each run and prints `output` (exit code `code`).
  void program(const fs::path& file, const std::string& output, int code = 0) {
    fs::create_directories(file.parent_path());
    // The script notes the path it was started by, which `run_count` compares with the full file
    // path. `printf '%s'` adds no line break, so the output is exactly what the test gave; it must
    // not contain a single quote.
    std::ofstream(file) << "#!/bin/sh\necho \"$0\" >> '" << runs().string() << "'\nprintf '%s' '"
                        << output << "'\nexit " << code << "\n";
    fs::permissions(file, fs::perms(0755));
  }
  int run_count(const fs::path& file) {
    // If no program has run there is no log, the stream fails to open and the count stays 0.
    std::ifstream in(runs());
    int n = 0;
    for (std::string line; std::getline(in, line);)
      n += line == file.string();
    return n;
  }

  // Has to stay above the guards: it is created before them and deleted after the environment is
  // restored.
  fakes::TempDir dir;

 private:
  fakes::EnvGuard home_;
  fakes::EnvGuard profile_;
};

TEST(NodeMajorVersion, ReadsTheNumberBeforeTheFirstDot) {
  // Any number of leading "v" and one plus are skipped, but no space. 4294967295 is the largest
  // 32-bit number; one more gives no version instead of wrapping to 0.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
      {"v22.14.0", 22},
      {"22", 22},
      {"vv21.1", 21},
      {"+23.0", 23},
      {"lts", {}},
      {"", {}},
      {"v", {}},
      {"-1.0", {}},
      {"++1", {}},
      {"4294967295", 4294967295u},
      {"4294967296.0", {}},
      {" 22.1", {}}};
  for (const auto& [text, major] : cases)
    EXPECT_EQ(node_major_version(text), major) << text;
}

TEST_F(DetectTest, NodeMatrix) {
  struct Case {
    const char* name;
    std::optional<std::string> deployed;  // output of the deployed copy
    int deployed_code;
    std::optional<std::string> on_path;  // output of the PATH copy
    bool installed;
    std::optional<std::string> version;
    bool meets;
    bool system;
  };
  // A deployed copy that answers is reported first, even when it is too old: version 20 is
  // installed but does not meet the requirement. A PATH copy counts only if it is new enough, so
  // 18 is reported as not installed, while 22 sets `system_available` and leaves
  // `meets_requirement` false. A deployed copy that exits with 1 is passed over in favour of PATH.
  const std::vector<Case> cases{
      {"deployed 20, none on PATH", "v20.11.1", 0, std::nullopt, true, "v20.11.1", false, false},
      {"PATH 22 only", std::nullopt, 0, "v22.14.0", true, "v22.14.0", false, true},
      {"PATH 18 only", std::nullopt, 0, "v18.0.0", false, std::nullopt, false, false},
      {"deployed 22, PATH 18", "v22.14.0\n", 0, "v18.0.0", true, "v22.14.0", true, false},
      {"deployed copy failing counts as none", "v22.1.0", 1, "v23.0.0", true, "v23.0.0", false,
       true},
      {"nothing", std::nullopt, 0, std::nullopt, false, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    // Programs and run log are cleared each round, otherwise an earlier case's copy could answer
    // and its runs would be counted.
    fs::remove_all(dir / "kzqtidewick");
    fs::remove(path_bin() / "node");
    fs::remove(runs());
    if (c.deployed) program(deployed_bin() / "node", *c.deployed, c.deployed_code);
    if (c.on_path) program(path_bin() / "node", *c.on_path);
    auto s = check_dependency("node");
    EXPECT_EQ(s.installed, c.installed) << c.name;
    EXPECT_EQ(s.version, c.version) << c.name;
    EXPECT_EQ(s.meets_requirement, c.meets) << c.name;
    EXPECT_EQ(s.system_available, c.system) << c.name;
    if (c.on_path && !c.deployed && c.installed) {
      EXPECT_EQ(run_count(path_bin() / "node"), 2) << c.name << ": the version is a second run's";
    }
  }
}

TEST_F(DetectTest, AHungCheckProgramCountsAsNotAnswering) {
  fs::create_directories(path_bin());
  // The search path holds only fakes, so sleep needs its full path. `exec` replaces the shell,
  // leaving a single process to end when the time is up.
  std::ofstream(path_bin() / "git") << "#!/bin/sh\nexec /bin/sleep 30\n";
  fs::permissions(path_bin() / "git", fs::perms(0755));
  // A limit of 300 ms against a program that sleeps 30 seconds.
  auto s = check_dependency("git", 300ms);
  EXPECT_FALSE(s.installed);
  EXPECT_EQ(s.version, std::nullopt);
}

TEST_F(DetectTest, GitAnswersTheLastWordAndTidewickAllItsLines) {
  program(path_bin() / "git", "git version 2.39.2.windows.1\n");
  auto git = check_dependency("git");
  EXPECT_TRUE(git.installed);
  EXPECT_TRUE(git.meets_requirement);
  EXPECT_EQ(git.version, "2.39.2.windows.1");
  // Only the Node.js check fills this field; for git it stays unset, which is different from
  // false.
  EXPECT_EQ(git.system_available, std::nullopt);

  program(path_bin() / "tidewick", "\n  tidewick 1.2.3\nbuild abc  \n");
  auto tw = check_dependency("tidewick");
  EXPECT_TRUE(tw.installed);
  // Only the outer whitespace goes; the line break between the two lines is kept.
  EXPECT_EQ(tw.version, "tidewick 1.2.3\nbuild abc");

  // Overwrites the program from before: a non-zero exit means not installed, whatever is on the
  // path.
  program(path_bin() / "tidewick", "", 2);
  EXPECT_FALSE(check_dependency("tidewick").installed);
  // Exit code 0 is enough to count as installed, so silence leaves just the version empty.
  program(path_bin() / "git", "");
  auto quiet = check_dependency("git");
  EXPECT_TRUE(quiet.installed);
  EXPECT_EQ(quiet.version, std::nullopt);
}

TEST_F(DetectTest, OtherNamesStartNothing) {
  // Both programs could be started, so matching "Node" without case or looking up npm would leave
  // a trace in the run log.
  program(path_bin() / "node", "v22.0.0");
  program(path_bin() / "npm", "10.0.0");
  for (const char* name : {"Node", "npm", ""}) {
    auto s = check_dependency(name);
    json::Record j = s;
    // An unset version is written as null, while an unset `system_available` is left out
    // altogether.
    EXPECT_EQ(json::to_text(j), R"({"installed":false,"version":null,"meets_requirement":false})");
  }
  EXPECT_FALSE(fs::exists(runs()));
}

// Listening sockets held for the life of the object.
class Taken {
 public:
  bool take(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A socket that cannot bind or listen is closed at once, so `fds_` holds only ports that are
    // really taken.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      return false;
    }
    fds_.push_back(fd);
    return true;
  }
  ~Taken() {
    for (int fd : fds_)
      ::close(fd);
  }

 private:
  std::vector<int> fds_;
};

// A run of `count` consecutive ports that are all free right now.
std::uint16_t free_run(std::uint16_t from, int count) {
  // The base is kept in 32 bits so that adding the count cannot wrap past 65535.
  for (std::uint32_t base = from; base + count < 60000; base += count) {
    // Lives for one round only: its destructor releases the ports, so the caller gets them free
    // again.
    Taken trial;
    bool all = true;
    for (int i = 0; i < count && all; ++i)
      all = trial.take(std::uint16_t(base + i));
    if (all) return std::uint16_t(base);
  }
  // Zero means that no run was found; the test stops on it.
  return 0;
}

TEST(PortAvailability, FreeNextFreeAllTakenAndTheTop) {
  // 103 ports reach from base to base + 102, two more than the test occupies.
  const std::uint16_t base = free_run(20000, 103);
  ASSERT_NE(base, 0);
  EXPECT_EQ(check_port_available(base).available, true);
  EXPECT_EQ(check_port_available(base).suggested_port, base);
  {
    Taken taken;
    ASSERT_TRUE(taken.take(base));
    auto next = check_port_available(base);
    EXPECT_FALSE(next.available);
    EXPECT_EQ(next.suggested_port, base + 1);
    // With base to base + 100 taken, base + 101 was free a moment ago but is not suggested: the
    // search ends after 100 further ports and falls back to the port asked for.
    for (int i = 1; i <= 100; ++i)
      ASSERT_TRUE(taken.take(std::uint16_t(base + i)));
    auto all = check_port_available(base);
    EXPECT_FALSE(all.available);
    EXPECT_EQ(all.suggested_port, base);
  }
  Taken top;
  // If another program already holds the top port, this part is skipped. There is no port above
  // 65535, so the suggestion must stay there and not wrap to 0.
  if (top.take(65535)) {
    auto r = check_port_available(65535);
    EXPECT_FALSE(r.available);
    EXPECT_EQ(r.suggested_port, 65535);
  }
  // Binding to port 0 lets the system choose a free one, so it succeeds and 0 itself is the
  // suggestion.
  auto any = check_port_available(0);
  EXPECT_TRUE(any.available);
  EXPECT_EQ(any.suggested_port, 0);
}

TEST(DetectPlatform, TheBuildsOwnSystem) {
  const auto info = detect_platform();
  // Compared with the build's own profile, not with fixed names, so the test holds on each system
  // it is built for.
  EXPECT_EQ(info.os, host::current_profile().os);
  EXPECT_EQ(info.arch, host::current_profile().arch);
  EXPECT_FALSE(info.os_version.empty());
  json::Record j = info;
  // The record keeps the order in which fields were added; sorted keys would put "arch" first.
  EXPECT_EQ(j.begin().key(), "os");
}

}  // namespace
}  // namespace tw::commands::deploy
