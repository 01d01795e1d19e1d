// The default-handler launcher: started detached, never waited for, only a
// launcher that cannot start is an error.
#include "platform/host/opener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/process.h"
#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

using namespace std::chrono_literals;

// Puts `dir` first on the program's search path for the life of the object.
struct SearchPathFirst {
  explicit SearchPathFirst(const std::filesystem::path& dir) : old(process_path()) {
    set_process_path(dir.string() + ":" + old.value_or("/usr/bin:/bin"));
  }
  ~SearchPathFirst() { set_process_path(old); }
  std::optional<std::string> old;
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A field of /proc/<pid>/stat after the command name: 4 = parent, 6 = session.
long stat_field(pid_t pid, int field) {
  std::string text = read_all("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string word;
  for (int i = 3; i <= field && rest >> word; ++i) {
  }
  return std::stol(word);
}

TEST(SystemOpener, StartsTheLauncherDetachedAndDoesNotWaitForIt) {
  fakes::TempDir dir;
  auto record = dir / "opened";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\necho \"$$ $1\" > '" << record.string() << ".tmp'\nmv '" << record.string()
           << ".tmp' '" << record.string() << "'\nexec sleep 30\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms(0755));
  SearchPathFirst path(dir.path());

  SystemOpener opener;
  for (const std::string target : {"https://example.invalid/a?b=1", "-odd name"}) {
    std::filesystem::remove(record);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(opener.open(target).ok()) << target;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "waited for the launcher";
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
      std::this_thread::sleep_for(50ms);
    std::istringstream line(read_all(record));
    pid_t pid = 0;
    std::string arg;
    line >> pid;
    std::getline(line >> std::ws, arg);
    EXPECT_EQ(arg, target[0] == '-' ? "./" + target : target);
    ASSERT_GT(pid, 0);
    // Not our child, and the leader of a session of its own.
    EXPECT_NE(stat_field(pid, 4), ::getpid());
    EXPECT_EQ(stat_field(pid, 6), pid);
    ::kill(pid, SIGKILL);
  }
}

TEST(SystemOpener, ALauncherThatCannotStartIsTheError) {
  fakes::TempDir empty;
  auto old = process_path();
  set_process_path(empty.path().string());
  auto r = SystemOpener().open("https://example.invalid/");
  set_process_path(old);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Launcher xdg-open could not be started: posix_spawn 失败: ", 0), 0u)
      << r.error();
}

}  // namespace
}  // namespace tw::host
