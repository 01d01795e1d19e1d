/*
 * Checks the parsing of a parent pid from a /proc stat line, then the ending of child processes
 * against real ones. Two copies of /bin/sleep run as children under different file names, so only
 * the name sets them apart.
 */
#include "platform/shell/web_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fakes/temp_dir.h"

namespace tw::shell {
namespace {

TEST(WebProcesses, ParentOfStat) {
  // Linux cuts the name to 15 characters; the parent is the second field after it, here 7.
  EXPECT_EQ(parent_of_stat("42 (WebKitWebProces) S 7 42 42 0 -1"), 7u);
  // A name with blanks and parentheses of its own.
  EXPECT_EQ(parent_of_stat("42 (a) b (c)) R 1234 1 1"), 1234u);
  EXPECT_EQ(parent_of_stat(""), std::nullopt);
  EXPECT_EQ(parent_of_stat("42 (x) S"), std::nullopt);
  EXPECT_EQ(parent_of_stat("42 (x) S -"), std::nullopt);
}

pid_t start(const std::filesystem::path& program) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    // Without this, a failed exec would leave a second copy of the test program running.
    _exit(127);
  }
  return pid;
}

TEST(WebProcesses, EndsOnlyOwnChildWebProcesses) {
  fakes::TempDir dir;
  auto web = dir.path() / "WebKitWebProcess";
  auto other = dir.path() / "sleep";
  std::filesystem::copy_file("/bin/sleep", web);
  std::filesystem::copy_file("/bin/sleep", other);
  pid_t web_pid = start(web);
  pid_t other_pid = start(other);
  ASSERT_GT(web_pid, 0);
  // A failed fork gives -1, which kill() below would take as every process it may signal.
  ASSERT_GT(other_pid, 0);
  // Until the child has exec'd, it is still this program under another name.
  for (int i = 0;
       i < 200 && std::filesystem::read_symlink("/proc/" + std::to_string(web_pid) + "/exe") != web;
       ++i)
    usleep(10'000);

  EXPECT_EQ(end_child_web_processes(), 1);
  int status = 0;
  ASSERT_EQ(waitpid(web_pid, &status, 0), web_pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // With WNOHANG, 0 means the child is still running.
  EXPECT_EQ(waitpid(other_pid, &status, WNOHANG), 0) << "another child was ended";
  kill(other_pid, SIGKILL);
  waitpid(other_pid, &status, 0);
}

}  // namespace
}  // namespace tw::shell
