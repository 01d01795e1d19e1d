/*
 * Checks how child processes are started, fed, read and ended on Linux: the environment they get,
 * how a program is looked up, what a capture returns, and how deadlines and leftover processes are
 * dealt with. Simple cases go through spawn_hidden_capture, which runs a child to its end; the
 * others spawn a ChildProcess and call communicate or wait themselves. The children are real node,
 * sh, cat and env processes, and /proc is read to see what is left of a group. PATH, the program
 * path holder and the working folder belong to the whole test process, so the tests that change
 * them put them back.
 */
#include "platform/host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "commands/tidewick_sdk/hidden_child.h"
#include "tests/fakes/elements.h"
#include "tests/fakes/process_state.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using testing::machine_node;

// Node is started by its full path, so the short PATH given to the child need not contain it. The
// stdio modes are left at their defaults.
host::SpawnRequest node_script(const std::string& script) {
  host::SpawnRequest r;
  r.program = machine_node().string();
  r.args = {"-e", script};
  r.env = host::environment_with_path("/usr/bin:/bin");
  return r;
}

// Live (not yet dead) members of a process group.
int live_members(std::uint32_t pgid) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string stat = testing::slurp(e.path() / "stat");
    // Entries of /proc that are not processes have no such file. Without this check the npos of a
    // failed search would go into the offset below.
    if (stat.empty() || stat.rfind(')') == std::string::npos) continue;
    // The command name stands in parentheses and may itself contain spaces or a ")", so the fields
    // are read from behind the last one; 2 skips the ")" and the space.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string state, ppid, pgrp;
    rest >> state >> ppid >> pgrp;
    // A killed process stays listed as Z until its parent reaps it, so counting it would make a
    // finished group look alive.
    if (pgrp == std::to_string(pgid) && state != "Z" && state != "X") ++n;
  }
  return n;
}

TEST(ChildEnvironment, PathIsReplacedOnceAndEverythingElseKept) {
  fakes::EnvGuard marker("TW_MARKER", "kept value");
  fakes::EnvGuard lower("Path", "other-case");  // a different variable on Linux
  auto env = host::environment_with_path("/opt/a:/opt/b");
  int paths = 0;
  for (const auto& e : env)
    paths += e.rfind("PATH=", 0) == 0;
  // A second entry would leave it to the child which PATH it sees.
  EXPECT_EQ(paths, 1);
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH=/opt/a:/opt/b"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "TW_MARKER=kept value"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "Path=other-case"), env.end());

  // Running env shows what a real child receives, beyond what the list holds.
  host::SpawnRequest r;
  r.program = "/usr/bin/env";
  r.env = env;
  auto got = spawn_hidden_capture(r);
  ASSERT_TRUE(got.ok()) << got.error();
  // The leading line feed ties the match to a whole name, so a variable whose name merely ends in
  // PATH does not pass.
  EXPECT_NE(got->stdout_text.find("\nPATH=/opt/a:/opt/b\n"), std::string::npos);
  EXPECT_NE(got->stdout_text.find("TW_MARKER=kept value"), std::string::npos);
}

TEST(ChildEnvironment, MissingPathIsAdded) {
  fakes::EnvGuard no_path("PATH", std::nullopt);
  auto env = host::environment_with_path("/x");
  // With nothing to replace, the entry goes to the end of the list.
  EXPECT_EQ(fakes::last_of(env), "PATH=/x");
}

TEST(ChildEnvironment, NoChildSearchesTheWorkingFolder) {
  // A folder in front of the program's own PATH, never with an empty entry.
  struct Case {
    const char* dir;
    const char* rest;
    char separator;
    const char* path;
  };
  // An empty rest must not leave a separator at the end: "/n/bin" plus "" is "/n/bin", not
  // "/n/bin:". The separator is a parameter, so the Windows form is checked here as well.
  for (const Case& c :
       {Case{"/n/bin", "/usr/bin:/bin", ':', "/n/bin:/usr/bin:/bin"},
        Case{"/n/bin", "", ':', "/n/bin"}, Case{"C:\\n", "C:\\w", ';', "C:\\n;C:\\w"},
        Case{"C:\\n", "", ';', "C:\\n"}}) {
    EXPECT_EQ(host::search_path_with_first(c.dir, c.rest, c.separator), c.path) << c.path;
  }

  // "PATH=" would be one empty entry, the working folder: an empty value leaves it out.
  fakes::EnvGuard path("PATH", "/usr/bin:/bin");
  for (const auto& e : host::environment_with_path(""))
    EXPECT_NE(e.rfind("PATH=", 0), 0u) << e;

  // Our own lookup of a bare name passes empty entries by, too.
  testing::PlatformHome home;
  // The script is executable and sits in the working folder, so a lookup that took an empty entry
  // for that folder would find and run it.
  const fs::path folder = home.home() / "work";
  testing::write_text(folder / "tw-in-folder", "#!/bin/sh\necho ran\n");
  fs::permissions(folder / "tw-in-folder", fs::perms(0755));
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  host::SpawnRequest r;
  r.program = "tw-in-folder";
  // Has an empty entry at both ends, around a folder that does not exist.
  r.env = {"PATH=:/no/such/dir:"};
  auto got = spawn_hidden_capture(r);
  // Restored before the assertion, because a failed ASSERT returns from the test and would leave
  // later tests in a folder that goes away.
  fs::current_path(before);
  ASSERT_FALSE(got.ok()) << got->stdout_text;
  EXPECT_EQ(got.error(), "posix_spawn 失败: No such file or directory (os error 2)");
}

TEST(ChildCapture, ALeftoverHoldingThePipesIsKilledSoonAfterTheChildsEnd) {
  // The child leaves a background process with its output and exits at once.
  host::SpawnRequest r;
  r.program = "/bin/sh";
  // The shell prints the process id of its background sleep, which inherits both pipes and keeps
  // them open after the shell has exited with 3.
  r.args = {"-c", "sleep 300 & echo $!; exit 3"};
  r.env = host::environment_with_path("/usr/bin:/bin");
  r.stdout_mode = host::Stdio::Pipe;
  r.stderr_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(r);
  ASSERT_TRUE(child.ok()) << child.error();
  std::string out;
  // There is no deadline; the 300 milliseconds are how long reading may go on after the child's
  // end. Without such a limit the call would wait for the sleep to close the pipes.
  auto seen = child->communicate([&](std::string_view b) { out.append(b); }, nullptr, std::nullopt,
                                 std::chrono::milliseconds(300));
  // The child ended by itself, so the run is not timed out and keeps its exit code, although the
  // pipes had to be given up.
  EXPECT_FALSE(seen.timed_out);
  EXPECT_TRUE(seen.pipes_held_open);
  ASSERT_TRUE(seen.status.has_value());
  EXPECT_EQ(seen.status->code, 3);
  EXPECT_TRUE(fakes::ends_soon(std::stoi(out))) << "the leftover outlived the run";
}

TEST(ChildEnvironment, ProgramPathHolderOverridesTheEnvironment) {
  fakes::EnvGuard path("PATH", "/from/env");
  EXPECT_EQ(host::process_path(), "/from/env");
  host::set_process_path("/set/by/program");
  EXPECT_EQ(host::process_path(), "/set/by/program");
  // Clearing the holder brings the environment's value back and keeps the override from reaching
  // other tests.
  host::set_process_path(std::nullopt);
  EXPECT_EQ(host::process_path(), "/from/env");
}

// A bare name that no PATH folder has and an absolute path that does not exist give the same
// message.
TEST(ChildStart, MissingProgramNamesTheOsError) {
  for (std::string program : {"no-such-program-tw", "/no/such/dir/prog"}) {
    host::SpawnRequest r;
    r.program = program;
    r.env = host::environment_with_path("/usr/bin:/bin");
    auto got = spawn_hidden_capture(r);
    ASSERT_FALSE(got.ok()) << program;
    EXPECT_EQ(got.error(), "posix_spawn 失败: No such file or directory (os error 2)") << program;
  }
}

TEST(ChildStart, BareNameIsFoundInTheChildsPath) {
  testing::PlatformHome home;  // an empty folder to search
  fs::path bin = home.home() / "bin";
  fs::create_directories(bin);
  // The link gives the search folder a "node" of its own, and the child's PATH names no other
  // folder.
  fs::create_symlink(machine_node(), bin / "node");
  host::SpawnRequest r;
  r.program = "node";
  r.args = {"-e", "process.stdout.write('found')"};
  r.env = host::environment_with_path(bin.string());
  auto got = spawn_hidden_capture(r);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->stdout_text, "found");
}

// A megabyte is more than a pipe holds by default. If the parent read stdout to its end first, the
// child would block writing stderr and both would wait forever.
TEST(ChildCapture, MegabyteOnStderrAloneDoesNotStall) {
  auto got = spawn_hidden_capture(node_script("process.stderr.write('e'.repeat(1 << 20))"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->stdout_text, "");
  EXPECT_EQ(got->stderr_text, std::string(1 << 20, 'e'));
  EXPECT_TRUE(got->success);
  EXPECT_EQ(got->exit_code, 0);
}

// 0xff can never occur in UTF-8 and 0xc3 begins a sequence that the end cuts off; each becomes one
// U+FFFD.
TEST(ChildCapture, InvalidUtf8BecomesReplacementCharacters) {
  auto got = spawn_hidden_capture(
      node_script("process.stdout.write(Buffer.from([0x61, 0xff, 0x62, 0xc3]))"));
  ASSERT_TRUE(got.ok()) << got.error();
  // The literal is split because "b" is a hex digit and would be taken into the escape before it.
  EXPECT_EQ(got->stdout_text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// A child ended by a signal has no exit code, so the field is empty, not a number made up from the
// signal.
TEST(ChildCapture, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    std::optional<std::int32_t> code;
    bool success;
  };
  for (const Case& c : {Case{"process.exit(0)", 0, true}, Case{"process.exit(3)", 3, false},
                        Case{"process.kill(process.pid, 'SIGKILL')", std::nullopt, false},
                        Case{"process.kill(process.pid, 'SIGTERM')", std::nullopt, false}}) {
    auto got = spawn_hidden_capture(node_script(c.script));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->exit_code, c.code) << c.script;
    EXPECT_EQ(got->success, c.success) << c.script;
  }
}

TEST(ChildCapture, StandardInputIsEmpty) {
  host::SpawnRequest r;
  // cat ends when its input does, so a child that inherited an open terminal would hang here.
  r.program = "/bin/cat";
  r.env = host::environment_with_path("/usr/bin:/bin");
  auto got = spawn_hidden_capture(r);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->success);
  EXPECT_EQ(got->stdout_text, "");
}

TEST(ChildCapture, OurDescriptorsDoNotLeakIntoTheChild) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Numbers 0 to 2 are the child's own standard streams and would exist in it whatever was
  // inherited.
  ASSERT_GE(leaked, 3);
  host::SpawnRequest r;
  r.program = "/bin/sh";
  r.args = {"-c", "if [ -e /proc/$$/fd/" + std::to_string(leaked) +
                      " ]; then echo leaked; else echo clean; fi"};
  r.env = host::environment_with_path("/usr/bin:/bin");
  auto got = spawn_hidden_capture(r);
  ::close(leaked);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->stdout_text, "clean\n");
}

// The group id equals the child's pid. live_members relies on that when the tests below pass it
// the pid.
TEST(ChildProcessGroup, ChildLeadsItsOwnGroup) {
  host::SpawnRequest r = node_script("setInterval(() => {}, 1000)");
  auto child = host::ChildProcess::spawn(r);
  ASSERT_TRUE(child.ok()) << child.error();
  std::string stat = testing::slurp("/proc/" + std::to_string(child->pid()) + "/stat");
  // Fields after the command name: state, ppid, pgrp.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp;
  rest >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, std::to_string(child->pid()));
  child->kill_tree();
  auto end = child->wait();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end->signal, SIGKILL);
  EXPECT_FALSE(end->success());
}

// A node child that starts a grandchild holding its pipes, then `rest`.
host::SpawnRequest with_pipe_holding_grandchild(const std::string& rest) {
  // The grandchild is started through process.execPath, so it needs no PATH, and inherits stdout
  // and stderr. The pipes therefore stay open after the child itself is gone.
  auto r = node_script(
      "require('child_process').spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'],"
      " {stdio: ['ignore', 'inherit', 'inherit']});" +
      rest);
  r.stdout_mode = host::Stdio::Pipe;
  r.stderr_mode = host::Stdio::Pipe;
  return r;
}

// Deadlines are set only once the child is where the test needs it: a start
// can take seconds on a loaded machine.
TEST(ChildCapture, DeadlineKillsTheGroupEvenWhenAGrandchildHoldsThePipes) {
  // The child writes, says so through a file, and hangs.
  fakes::TempDir dir;
  // The file is created after the write to stdout, so once it exists the text is already in the
  // pipe.
  auto marker = dir.path() / "written";
  auto child = host::ChildProcess::spawn(with_pipe_holding_grandchild(
      "process.stdout.write('started\\n'); require('fs').writeFileSync(" +
      json::to_text(json::Value(marker.string())) + ", ''); setInterval(() => {}, 1000)"));
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_TRUE(fakes::eventually([&] { return fs::exists(marker); })) << "the child never got going";
  std::string out;
  // The deadline has passed when the call begins, yet the text waiting in the pipe must still be
  // delivered.
  auto seen =
      child->communicate([&](std::string_view b) { out.append(b); }, nullptr, host::Clock::now());
  EXPECT_TRUE(seen.timed_out);
  // A run ended at its deadline reports no status, so callers have to look at timed_out before
  // they use one.
  EXPECT_FALSE(seen.status.has_value());
  EXPECT_EQ(out, "started\n") << "what came before the deadline is kept";
  EXPECT_EQ(live_members(child->pid()), 0) << "the grandchild outlived the run";

  // The capture reports a run ended at its deadline as a failure without an exit code.
  auto got = spawn_hidden_capture(node_script("setInterval(() => {}, 1000)"), host::Clock::now());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->timed_out);
  EXPECT_FALSE(got->success);
  EXPECT_EQ(got->exit_code, std::nullopt);
}

TEST(ChildCapture, DeadlineEndsReadingWhenOnlyAGrandchildKeepsThePipes) {
  auto child = host::ChildProcess::spawn(with_pipe_holding_grandchild("process.exit(4)"));
  ASSERT_TRUE(child.ok()) << child.error();
  // Not reaped yet, the ended child stays listed as a zombie.
  ASSERT_TRUE(fakes::eventually([&] { return fakes::process_ended(int(child->pid())); }));
  // The child is known to have ended before the deadline is set, so what runs on is the grandchild
  // alone.
  auto seen =
      child->communicate(nullptr, nullptr, host::Clock::now() + std::chrono::milliseconds(200));
  // In contrast to the test above, the child finished by itself: the run counts as complete with
  // exit code 4, and pipes_held_open tells that reading was cut short.
  EXPECT_FALSE(seen.timed_out);
  EXPECT_TRUE(seen.pipes_held_open);
  ASSERT_TRUE(seen.status.has_value());
  EXPECT_EQ(seen.status->code, 4);
  EXPECT_EQ(live_members(child->pid()), 0) << "the grandchild outlived the run";
}

}  // namespace
}  // namespace tw::sdk
