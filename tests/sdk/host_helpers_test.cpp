// Port owners, process kills, forced removal, the npm locator, the command
// shim and terminal windows, against real sockets, processes and folders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "commands/tidewick_sdk/command_shim.h"
#include "commands/tidewick_sdk/contained_paths.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/npm_locator.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "commands/tidewick_sdk/ports.h"
#include "commands/tidewick_sdk/terminal.h"
#include "platform/host/port_owner.h"
#include "platform/host/process.h"
#include "platform/host/process_info.h"
#include "platform/host/system_info.h"
#include "tests/fakes/plain_user.h"
#include "tests/fakes/process_state.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::write_text;

// A listening socket of this process; `family` AF_INET or AF_INET6.
class Listener {
 public:
  // Binds to port 0, so the kernel picks a free port, and reads the chosen number back afterwards.
  // Tests can then run side by side without agreeing on a port. Check ok() before using port().
  Listener(int family, const char* address, bool v6only = false) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    if (family == AF_INET) {
      // Zeroing the structure is what leaves the port field at 0.
      sockaddr_in a{};
      a.sin_family = AF_INET;
      ::inet_pton(AF_INET, address, &a.sin_addr);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      // Set in both directions because the system default for this option can differ, and before
      // bind, since it cannot be changed on a bound socket.
      int on = v6only ? 1 : 0;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, address, &a.sin6_addr);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ok_ = ok_ && ::listen(fd_, 4) == 0;
    // Large enough for either address family; the cast below picks the matching view.
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }
  // Closing gives the port up, which the closed-port check relies on when its inner scope ends.
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  // Stays false when bind or listen fails, for example for "::1" on a machine without IPv6.
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// ---- port owners -------------------------------------------------------------

TEST(PortOwner, ReadsListenRowsInTableOrderAndTellsWhichReachIpv4) {
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 111 "
      "1 0000000000000000 100 0 0 10 0\n"
      "   1: 00000000:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 222 "
      "1 0000000000000000 100 0 0 10 0\n"
      "   2: 0100007F:4965 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000 0 333 "
      "1 0000000000000000 20 4 30 10 -1\n"
      "garbage line\n";
  auto v4 = host::parse_listening_sockets(tcp, false);
  ASSERT_EQ(v4.size(), 2u);  // the established row is not a listener
  EXPECT_EQ(v4[0].port, 0x4965);
  EXPECT_EQ(v4[0].inode, 111u);
  EXPECT_EQ(v4[1].inode, 222u);
  EXPECT_TRUE(v4[0].reaches_ipv4 && v4[1].reaches_ipv4);

  // An IPv6 address is printed as four 32-bit words, each in the machine's byte order. That is why
  // "::1" ends in 01000000 and the ffff of a mapped IPv4 address shows up as FFFF0000.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:4965 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000 0 444 1\n"
      "   1: 00000000000000000000000001000000:4965 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000 0 555 1\n"
      "   2: 0000000000000000FFFF00000100007F:4965 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000 0 666 1\n";
  auto v6 = host::parse_listening_sockets(tcp6, true);
  ASSERT_EQ(v6.size(), 3u);
  EXPECT_TRUE(v6[0].reaches_ipv4);   // "::" takes IPv4 connections too
  EXPECT_FALSE(v6[1].reaches_ipv4);  // "::1" does not
  EXPECT_TRUE(v6[2].reaches_ipv4);   // "::ffff:127.0.0.1"
}

TEST(PortOwner, FindsThisProcessBehindARealListenerAndNothingElse) {
  Listener v4(AF_INET, "127.0.0.1");
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ(find_listening_pid(v4.port()), static_cast<std::uint32_t>(::getpid()));

  // An IPv6-only listener cannot take IPv4 connections, so it is not reported as an owner even
  // though this process holds it. The check is skipped where the machine has no IPv6 loopback.
  Listener v6only(AF_INET6, "::1", true);
  if (v6only.ok()) {
    EXPECT_EQ(find_listening_pid(v6only.port()), std::nullopt);
  }

  // Taking the number from a listener that has just closed gives a port that was free to bind a
  // moment ago, rather than a guessed one.
  std::uint16_t closed = 0;
  {
    Listener gone(AF_INET, "127.0.0.1");
    closed = gone.port();
  }
  EXPECT_EQ(find_listening_pid(closed), std::nullopt);
}

// ---- process kills -----------------------------------------------------------

// A long sleep (or `tail` with `args`) started under a chosen executable name in a chosen folder;
// started through the link `via` when given, which gives the process the
// link's name as its command name (as a Node.js program setting its title).
host::ChildProcess start_copy_of_sleep(const fs::path& exe, const fs::path& via = {},
                                       std::vector<std::string> args = {}) {
  // The program is copied, not linked, because Linux reports the resolved file as a process's
  // executable: a link to /bin/sleep would show up as sleep's own path and not as one inside the
  // chosen folder.
  fs::create_directories(exe.parent_path());
  // A copy of tail when it gets arguments of its own (`-f <file>`).
  fs::copy_file(args.empty() ? "/bin/sleep" : "/usr/bin/tail", exe,
                fs::copy_options::overwrite_existing);
  // Creates no folder for the link, so the parent of `via` must exist already, and an existing
  // link of that name makes this throw.
  if (!via.empty()) fs::create_symlink(exe, via);
  host::SpawnRequest r;
  r.program = via.empty() ? exe.string() : via.string();
  r.args = args.empty() ? std::vector<std::string>{"300"} : args;
  auto child = host::ChildProcess::spawn(r);
  // Throws because the ASSERT macros need a function that returns void.
  if (!child) throw std::runtime_error(child.error());
  return std::move(*child);
}

// Whether the child ends by SIGKILL soon (bounded; one that does not is ended here).
bool ended_by_kill(host::ChildProcess& child) {
  // Tells three answers of try_wait apart: an error stops the polling, an empty value means still
  // running, and a status ends the wait. An exit by itself or by another signal gives false.
  std::optional<host::ExitStatus> end;
  bool read = true;
  fakes::eventually([&] {
    auto r = child.try_wait();
    if (!r) read = false;
    if (r && *r) end = **r;
    return !read || end.has_value();
  });
  if (end) return end->signal == SIGKILL;
  if (!read) return false;
  // Reached when the child outlived the wait. Its status is dropped on purpose: it would come from
  // this kill, not from the one under test.
  child.kill_tree();
  (void)child.wait();
  return false;
}

// A process started by fork and exec of `exe` with `args`, as user `uid`
// when given (root only); the test waits for it itself.
pid_t start_raw(const fs::path& exe, std::vector<std::string> args,
                std::optional<uid_t> uid = std::nullopt) {
  std::vector<char*> argv;
  // The program name goes in before any pointer is taken, since the insertion moves the strings
  // and would leave earlier pointers dangling. The array is complete before fork, so the child has
  // nothing left to allocate.
  args.insert(args.begin(), exe.string());
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. If either call fails the child leaves instead of running the program as root, and _exit
    // keeps it from running the test program's exit handlers.
    if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(126);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

TEST(OwnProcesses, OnlyThisUsersProcessesRunningFromThisInstallationEndAndEachOnce) {
  fakes::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));  // another user may run a file in it
  // HOME has to point into the temporary folder before own_tools_dir() is called; the ASSERT below
  // confirms that the installation under test is this one and not the real user's.
  fakes::EnvGuard home("HOME", (dir / "home").string());
  const fs::path tools = dir / "home/kzqtidewick/tools";
  fs::create_directories(tools);
  fs::permissions(dir / "home", fs::perms(0755));
  ASSERT_EQ(own_tools_dir(), tools);
  const fs::path entry = tools / "tidewick/node_modules/tidewick/tidewick.mjs";
  // Both scripts are written before the processes start, because `tail -f` on a missing file ends
  // at once instead of staying alive.
  write_text(entry, "// the entry script\n");
  write_text(dir / "elsewhere/tidewick.mjs", "// a copy elsewhere\n");

  // Ended: the installation's node; one whose command name was changed;
  // programs that run the entry script (by its full path, and relative to
  // their working folder).
  const fs::path bin = tools / "node-v22.24.0-linux-x64/bin";
  // This start also creates the bin folder, which the link of the next process needs, so the two
  // cannot be swapped.
  auto node = start_copy_of_sleep(bin / "node");
  // Here the command name is the link's, but the executable resolves to tools/v2/node, so the
  // process can be recognised by its path and not by its name.
  auto titled = start_copy_of_sleep(tools / "v2/node", bin / "tidewick-gw");
  // The executable lies outside the tools folder; the script named in its arguments is the one
  // thing that ties it to the installation.
  auto by_entry = start_copy_of_sleep(dir / "usr/tail", {}, {"-f", entry.string()});
  host::SpawnRequest relative;
  relative.program = "/usr/bin/tail";
  relative.args = {"-f", "tidewick.mjs"};
  // The argument is a bare "tidewick.mjs", which leads to the entry script only when joined to
  // this working folder.
  relative.cwd = entry.parent_path();
  auto spawned = host::ChildProcess::spawn(relative);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  host::ChildProcess by_relative_entry = std::move(spawned.value());
  // Kept: the same Node.js of another installation, a program reading an
  // entry script elsewhere, a zombie of the installation.
  auto other_install = start_copy_of_sleep(dir / "other/kzqtidewick/tools/node-v22/bin/node");
  auto elsewhere =
      start_copy_of_sleep(dir / "usr/tail2", {}, {"-f", (dir / "elsewhere/tidewick.mjs").string()});
  // The copy of true exits at once and is not waited for until the end of the test, so it stays in
  // the process table as a zombie whose pid is still taken.
  fs::copy_file("/bin/true", bin / "quick");
  const pid_t zombie = start_raw(bin / "quick", {});
  ASSERT_TRUE(fakes::ends_soon(zombie));
  // Kept: another user's node inside this very installation (root only).
  pid_t nobody = -1;
  if (::geteuid() == 0) {
    // The other user needs search permission on each folder down to the executable, whatever umask
    // the folders were created with.
    fs::permissions(dir / "home/kzqtidewick", fs::perms(0755));
    fs::permissions(tools, fs::perms(0755));
    fs::permissions(tools / "node-v22.24.0-linux-x64", fs::perms(0755));
    fs::permissions(bin, fs::perms(0755));
    nobody = start_raw(bin / "node", {"300"}, 65534);
    // Until the child has changed its user and executed the file, it still looks like a copy of
    // this test program under root. Waiting for both the uid and the path makes sure the kill
    // below meets the intended case.
    ASSERT_TRUE(fakes::eventually([&] {
      auto p = host::read_process(static_cast<std::uint32_t>(nobody));
      return p && p->uid == 65534u && p->exe_path == (bin / "node").string();
    }));
  }

  testing::LogCapture logs;
  EndedSet ended;
  EXPECT_EQ(end_own_processes(tools, ended), 4u);
  EXPECT_EQ(ended, (EndedSet{node.pid(), titled.pid(), by_entry.pid(), by_relative_entry.pid()}));
  // This also reaps the four processes, so the calls that follow find neither them nor their
  // zombies.
  for (auto* child : {&node, &titled, &by_entry, &by_relative_entry})
    EXPECT_TRUE(ended_by_kill(*child));
  // Nothing is ended or counted twice, whether or not the caller remembers.
  EXPECT_EQ(end_own_processes(tools, ended), 0u);
  EndedSet fresh;
  EXPECT_EQ(end_own_processes(tools, fresh), 0u);

  // An empty value inside a successful try_wait means that the child is still running.
  EXPECT_EQ(other_install.try_wait().value(), std::nullopt);
  EXPECT_EQ(elsewhere.try_wait().value(), std::nullopt);
  // nobody is -1 when the test does not run as root. The guard matters, since kill(-1, ...) would
  // signal every process this user is allowed to signal.
  if (nobody > 0) {
    EXPECT_FALSE(fakes::process_ended(nobody)) << "another user's process was ended";
    ::kill(nobody, SIGKILL);
    ::waitpid(nobody, nullptr, 0);
  }
  ::waitpid(zombie, nullptr, 0);
  for (auto* child : {&other_install, &elsewhere}) {
    child->kill_tree();
    (void)child->wait();
  }
  const std::string log = logs.text();
  EXPECT_NE(log.find("[tidewick_app_lib::commands::cleanup] [cleanup] 已终止进程 PID=" +
                     std::to_string(node.pid()) + " (" + (bin / "node").string() + ")"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("PID=" + std::to_string(zombie)), std::string::npos) << log;
}

TEST(OwnProcesses, TheRuleOnRecordedProcesses) {
  const fs::path tools = "/home/me/kzqtidewick/tools";
  const std::uint32_t me = ::getuid();
  const std::uint32_t effective = ::geteuid();
  struct Case {
    const char* what;
    host::ProcessEntry p;
    bool own;
  };
  // Builds a record by hand, so owners, states and paths that are hard to produce with real
  // processes can be tried one at a time.
  auto entry = [&](std::optional<std::string> exe, std::vector<std::string> cmdline,
                   std::optional<std::uint32_t> uid, char state = 'S') {
    host::ProcessEntry p;
    // Far above the largest pid Linux hands out (4194304), so the record cannot coincide with a
    // running process.
    p.pid = 0x7ffffff0u;
    p.exe_path = std::move(exe);
    p.cmdline = std::move(cmdline);
    p.uid = uid;
    // For this user the effective uid is the test's own, which keeps the records matching when
    // real and effective ids differ. For another user both are the same, and without a readable
    // owner both are absent.
    p.euid = uid ? std::optional<std::uint32_t>(uid == me ? effective : *uid) : std::nullopt;
    p.state = state;
    // Joined with "node_modules/tidewick/tidewick.mjs" this gives exactly `script`, which makes
    // the relative case below match.
    p.cwd = "/home/me/kzqtidewick/tools/tidewick";
    return p;
  };
  const std::string node = "/home/me/kzqtidewick/tools/node-v22/bin/node";
  const std::string script =
      "/home/me/kzqtidewick/tools/tidewick/node_modules/tidewick/tidewick.mjs";
  // The negative cases are near misses: "tools-old" begins with the same letters as "tools", so
  // comparing plain string prefixes would accept it, and a script path in argv[0] is a name rather
  // than an argument being run.
  std::vector<Case> cases = {
      {"the installation's node", entry(node, {"node"}, me), true},
      {"another user's", entry(node, {"node"}, me + 1), false},
      {"no readable owner", entry(node, {"node"}, std::nullopt), false},
      {"a zombie", entry(node, {"node"}, me, 'Z'), false},
      {"being reaped", entry(node, {"node"}, me, 'X'), false},
      {"another installation", entry("/home/you/kzqtidewick/tools/node-v22/bin/node", {"node"}, me),
       false},
      {"a lookalike folder", entry("/home/me/kzqtidewick/tools-old/node", {"node"}, me), false},
      {"the entry script", entry("/usr/bin/node", {"node", "--x", script, "gateway"}, me), true},
      {"the entry relative",
       entry("/usr/bin/node", {"node", "node_modules/tidewick/tidewick.mjs"}, me), true},
      {"argv[0] only", entry("/usr/bin/node", {script}, me), false},
      {"an entry elsewhere", entry("/usr/bin/node", {"node", "/tmp/tidewick.mjs"}, me), false},
      {"a word only", entry("/usr/bin/vi", {"vi", "/home/me/notes/kzqtidewick.txt"}, me), false},
  };
  auto pending = entry(node, {"node"}, me);
  // A process that has been sent SIGKILL may still be listed for a while; without this flag it
  // would be ended and counted again.
  pending.kill_pending = true;
  cases.push_back({"killed already", pending, false});
  for (const auto& c : cases)
    EXPECT_EQ(is_own_process(c.p, tools), c.own) << c.what;
}

TEST(OwnProcesses, StatusTextsTellUidsAndAPendingKill) {
  const std::string status =
      "Name:\tnode\nState:\tS (sleeping)\nUid:\t1000\t1001\t1000\t1000\nSigPnd:\t0000000000000000\n"
      "ShdPnd:\t0000000000000100\n";
  // The Uid line starts with the real and then the effective id. The sample gives them different
  // values, 1000 and 1001, so a mixed-up column shows.
  EXPECT_EQ(host::status_uids(status), (std::pair<std::uint32_t, std::uint32_t>{1000, 1001}));
  // In these hexadecimal masks signal n is bit n-1: SIGKILL is 9, so bit 8, which is 0x100. The
  // mask 0x4000 in the next check is bit 14, signal 15, which is SIGTERM and does not count.
  EXPECT_TRUE(host::status_has_kill_pending(status));
  EXPECT_FALSE(host::status_has_kill_pending("SigPnd:\t0000000000004000\nShdPnd:\t0\n"));
  EXPECT_EQ(host::status_uids("Name:\tx\n"), std::nullopt);
}

TEST(OwnProcesses, ScheduledCommandsAreThePlatformsOnlyWhenTheyRunIt) {
  const fs::path tools = "/home/me/kzqtidewick/tools";
  const std::string node = "/home/me/kzqtidewick/tools/node-v22/bin/node";
  const std::string script =
      "/home/me/kzqtidewick/tools/tidewick/node_modules/tidewick/tidewick.mjs";
  // A path that merely contains the name does not count, and neither does a command without
  // "gateway". Quotes, schedule fields and a leading "-" must not hide the program. The
  // installation's node running a script of another installation is refused too: the script
  // decides, not the interpreter.
  const std::pair<std::string, bool> cases[] = {
      {"0 3 * * * tar czf /mnt/backup/tidewick-notes/home.tgz /home/me/notes", false},
      {"@reboot " + node + " " + script + " gateway --allow-unconfigured", true},
      {"\"" + node + "\" \"" + script + "\" gateway", true},
      {"-" + node + " " + script + " gateway", true},
      {"*/5 * * * * tidewick gateway --port 18789", true},
      {"/home/me/kzqtidewick/bin/tidewick gateway", true},
      {"/home/me/.npm-global/bin/tidewick gateway", false},
      {"tidewick status", false},
      {"/usr/bin/rsync -a /home/me/tidewick/ /mnt/tidewick-sync/", false},
      {node + " /home/me/.npm-global/lib/node_modules/tidewick/tidewick.mjs gateway", false},
      {"", false},
  };
  for (const auto& [command, own] : cases)
    EXPECT_EQ(runs_platform_command(command, tools), own) << command;
}

TEST(ProcessInfo, UptimeAndStatFields) {
  EXPECT_TRUE(host::process_uptime_secs(static_cast<std::uint32_t>(::getpid())).has_value());
  EXPECT_EQ(host::process_uptime_secs(0), std::nullopt);
  EXPECT_EQ(host::process_uptime_secs(0x7ffffff0u), std::nullopt);

  // The command name may hold blanks and parentheses; field 22 counts after it.
  std::string stat =
      "42 (a) (b c) S 1 42 42 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 1 0 987654 "
      "1000 200 18446744073709551615";
  // The name here is "a) (b c", so fields are counted from the last closing parenthesis. The state
  // S is field 3, which makes field 22 the twentieth value after it, 987654. Splitting the whole
  // line at blanks would land on a different value.
  EXPECT_EQ(host::start_ticks_of_stat(stat), 987654u);
  EXPECT_EQ(host::start_ticks_of_stat("42 (cut"), std::nullopt);
  // The calling process is refused; if it were not, the test program would end here.
  EXPECT_FALSE(host::kill_process(static_cast<std::uint32_t>(::getpid())));
}

// ---- forced removal -----------------------------------------------------------

TEST(ForceRemoveDir, MissingWriteProtectedAndLinkedTrees) {
  fakes::TempDir dir;
  // A folder that does not exist counts as removed, so callers need not check first.
  EXPECT_TRUE(force_remove_dir(dir / "absent"));

  // Write-protected folders inside the tree, and a link to a folder outside it.
  fs::path tree = dir / "kzqtidewick";
  write_text(tree / "tools/locked/deeper/file.txt", "x");
  write_text(tree / "tools/plain.txt", "y");
  write_text(dir / "outside/keep.txt", "keep");
  fs::create_directory_symlink(dir / "outside", tree / "tools/link");
  // Mode 0500 has no write permission, so nothing in the folder can be unlinked until the mode is
  // changed. It is set last because the files could not be created afterwards.
  fs::permissions(tree / "tools/locked/deeper", fs::perms(0500));
  fs::permissions(tree / "tools/locked", fs::perms(0500));

  // Root passes over permission bits: the removal runs as a plain user would.
  bool removed = false;
  ASSERT_TRUE(fakes::run_as_plain_user([&] { removed = force_remove_dir(tree); }));
  EXPECT_TRUE(removed);
  // symlink_status looks at the path itself; plain exists would follow a link and report a
  // leftover dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(slurp(dir / "outside/keep.txt"), "keep");
}

TEST(ForceRemoveDir, SecondPassOpensProtectedFoldersBottomUp) {
  fakes::TempDir dir;
  fs::path tree = dir / "t";
  write_text(tree / "a/b/file", "x");
  // The next line creates the target, so by the time of the removal this link leads to a real
  // folder, and following it would delete the file kept there.
  fs::create_directory_symlink(dir / "elsewhere", tree / "a/dangling");
  write_text(dir / "elsewhere/kept", "k");
  fs::permissions(tree / "a/b", fs::perms(0500));
  fs::permissions(tree / "a", fs::perms(0500));
  bool cleared = false;
  // Called directly, without force_remove_dir before it, to show that this pass both opens the
  // folders and deletes the tree by itself.
  ASSERT_TRUE(fakes::run_as_plain_user([&] { cleared = clear_readonly_attributes(tree).ok(); }));
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/kept"));
  // Unlike force_remove_dir, this function reports a missing folder as an error.
  EXPECT_FALSE(clear_readonly_attributes(dir / "absent").ok());
}

// The install folder is a link that cannot be removed (the home folder is
// not writable): the link stays, and nothing behind it is touched.
TEST(ForceRemoveDir, AnUnremovableLinkIsNeverFollowed) {
  fakes::TempDir dir;
  write_text(dir / "data/projects/plan.txt", "plan");
  write_text(dir / "data/photos-2026/beach.jpg", "jpg");
  fs::create_directory_symlink(dir / "data/photos-2026", dir / "data/photos");
  fs::create_directories(dir / "home");
  fs::create_directory_symlink(dir / "data", dir / "home/kzqtidewick");
  // Unlinking an entry needs write permission on the folder that holds it, so this protects the
  // link itself while the data behind it stays writable and would be lost if the link were
  // followed.
  fs::permissions(dir / "home", fs::perms(0555));
  // Starts as true because false is the expected answer; a body that did not run would then fail
  // the check.
  bool removed = true;
  Status cleared;
  ASSERT_TRUE(fakes::run_as_plain_user([&] {
    removed = force_remove_dir(dir / "home/kzqtidewick");
    cleared = clear_readonly_attributes(dir / "home/kzqtidewick");
  }));
  // Write permission comes back before the checks, as the second removal below needs it.
  fs::permissions(dir / "home", fs::perms(0755));
  EXPECT_FALSE(removed);
  EXPECT_FALSE(cleared.ok());
  EXPECT_TRUE(fs::is_symlink(dir / "home/kzqtidewick"));
  EXPECT_EQ(slurp(dir / "data/projects/plan.txt"), "plan");
  EXPECT_TRUE(fs::is_symlink(dir / "data/photos"));
  EXPECT_EQ(slurp(dir / "data/photos-2026/beach.jpg"), "jpg");

  // Removable, the link goes as a link.
  EXPECT_TRUE(force_remove_dir(dir / "home/kzqtidewick"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "home/kzqtidewick")));
  EXPECT_EQ(slurp(dir / "data/projects/plan.txt"), "plan");
}

TEST(ContainedPaths, NothingIsRemovedOrWrittenThroughALinkLeadingOut) {
  fakes::TempDir dir;
  const fs::path install = dir / "kzqtidewick";
  const fs::path node = install / "tools/node-v22";
  write_text(dir / "outside/bin/tidewick", "the user's own");
  write_text(node / "lib/node_modules/tidewick/tidewick.mjs", "ENTRY");
  fs::create_directory_symlink(dir / "outside/bin", node / "bin");
  fs::create_directories(install / "bin");
  fs::create_symlink(dir / "outside/bin/tidewick", install / "bin/out-link");
  // The target is relative to install/bin, so it resolves to a file inside the installation, in
  // contrast to the two links above.
  fs::create_symlink("../tools/node-v22/lib/node_modules/tidewick/tidewick.mjs",
                     install / "bin/tidewick");

  // The message names the link that leads out, here the bin folder, and its target, not the file
  // that was asked for.
  const std::string refused = (node / "bin").string() + " 是指向安装目录之外的链接 (" +
                              (dir / "outside/bin").string() + ")，已拒绝";
  // The check, the removal and the write have to refuse with the same text, and the user's file
  // behind the link must be unchanged after all three.
  EXPECT_EQ(check_no_link_out(node / "bin/tidewick", install).error(), refused);
  EXPECT_EQ(remove_no_follow(node / "bin/tidewick", install).error(), refused);
  EXPECT_EQ(write_file_no_follow(node / "bin/tidewick", "x", fs::perms(0755), install).error(),
            refused);
  EXPECT_EQ(slurp(dir / "outside/bin/tidewick"), "the user's own");
  // Here the last part of the path is itself the link. Writing to it is refused, while removing it
  // is allowed further down, because that takes away the link and not its target.
  EXPECT_FALSE(write_file_no_follow(install / "bin/out-link", "x", fs::perms(0644), install).ok());
  EXPECT_EQ(slurp(dir / "outside/bin/tidewick"), "the user's own");
  EXPECT_FALSE(check_no_link_out(dir / "outside/bin/tidewick", install).ok()) << "not inside";

  // A link inside the installation is replaced, never written through.
  ASSERT_TRUE(
      write_file_no_follow(install / "bin/tidewick", "shim", fs::perms(0755), install).ok());
  EXPECT_FALSE(fs::is_symlink(install / "bin/tidewick"));
  EXPECT_EQ(slurp(install / "bin/tidewick"), "shim");
  EXPECT_EQ(slurp(node / "lib/node_modules/tidewick/tidewick.mjs"), "ENTRY");

  // Removing a link leaves what it names.
  ASSERT_TRUE(remove_no_follow(install / "bin/out-link", install).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(install / "bin/out-link")));
  EXPECT_EQ(slurp(dir / "outside/bin/tidewick"), "the user's own");
  // Removing something that is not there succeeds, so a removal can be repeated.
  EXPECT_TRUE(remove_no_follow(install / "absent", install).ok());
}

// npm's own bin/tidewick links to the package's entry script; the shim takes
// the link's place and the entry script stays as it was.
TEST(CommandShim, ReplacesNpmsLinkInsteadOfWritingThroughIt) {
  testing::PlatformHome home;
  const fs::path node_dir = home.tools() / testing::kNodeFolder;
  const fs::path entry = node_dir / "lib/node_modules/tidewick/tidewick.mjs";
  // The layout is built by hand instead of with deploy(), so that bin/tidewick starts out as the
  // kind of link npm creates.
  fs::create_directories(home.node_bin());
  fs::create_symlink(testing::machine_node(), home.node_bin() / "node");
  write_text(entry, "// the platform\n");
  fs::create_symlink("../lib/node_modules/tidewick/tidewick.mjs", home.node_bin() / "tidewick");
  ASSERT_EQ(find_cli_entry(), entry);

  // Writing through the link would replace the entry script with a shim whose job is to run that
  // same script, and the platform's code would be lost.
  ASSERT_TRUE(write_cli_shim(home.node_bin(), true).ok());
  EXPECT_FALSE(fs::is_symlink(home.node_bin() / "tidewick"));
  EXPECT_EQ(slurp(home.node_bin() / "tidewick"), shim_text(entry, true));
  EXPECT_EQ(slurp(entry), "// the platform\n");
  ASSERT_TRUE(remove_cli_shim(home.node_bin()).ok());
  EXPECT_EQ(slurp(entry), "// the platform\n");
}

// ---- system figures -------------------------------------------------------------

TEST(SystemInfo, ProcessorAndMemoryTexts) {
  auto before = host::parse_cpu_times(
      "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0 0 0\ncpu1 5 0 5 40 0 0 0 0 0 0\n"
      "intr 1 2 3\n");
  auto after = host::parse_cpu_times(
      "cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 15 0 15 40 0 0 0 0 0 0\ncpu1 5 0 5 50 10 0 0 0 0 0\n");
  // For cpu0 the total grows from 50 to 70 with idle time unchanged, so all 20 ticks were busy:
  // 100%. For cpu1 the total also grows by 20, but 10 of it is idle and 10 iowait: 0%. The summed
  // line drops to zeros in the second sample, which would show if it were used.
  ASSERT_EQ(before.size(), 2u);  // the summed "cpu" line is not a processor
  auto usage = host::cpu_usage_between(before, after);
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_DOUBLE_EQ(usage[0], 100.0);
  EXPECT_DOUBLE_EQ(usage[1], 0.0);  // iowait is idle time
  // Without an earlier sample there is no difference to measure, so each processor of the later
  // one reads 0.
  EXPECT_EQ(host::cpu_usage_between({}, after), (std::vector<double>{0.0, 0.0}));

  auto m = host::parse_meminfo("MemTotal:  1000 kB\nMemFree: 10 kB\nMemAvailable: 250 kB\n");
  ASSERT_TRUE(m);
  // A kB in this file is 1024 bytes: 1000 kB gives 1024000 and 250 kB gives 256000. The available
  // figure comes from MemAvailable, not MemFree, and without that line there is no result.
  EXPECT_EQ(m->total_bytes, 1024000u);
  EXPECT_EQ(m->available_bytes, 256000u);
  EXPECT_FALSE(host::parse_meminfo("MemTotal: 1000 kB\n"));
}

// ---- npm locator ------------------------------------------------------------------

TEST(NpmLocator, NeedsBothNodeAndNpmInEitherLayout) {
  fakes::TempDir dir;
  fs::path bin = dir / "node-v22/bin";
  // Empty files are enough, since the lookup does not run them.
  write_text(bin / "node", "");
  EXPECT_EQ(npm_command_for_node_dir(bin), std::nullopt);
  fs::path cli = dir / "node-v22/lib/node_modules/npm/bin/npm-cli.js";
  write_text(cli, "");
  auto npm = npm_command_for_node_dir(bin);
  ASSERT_TRUE(npm);
  // npm is started as node with npm-cli.js as its argument, so it runs with the node of this
  // folder and not with one that PATH happens to find first.
  EXPECT_EQ(npm->program, (bin / "node").string());
  EXPECT_EQ(npm->args, std::vector<std::string>{cli.string()});
  EXPECT_TRUE(npm->env.empty());

  fs::path win = dir / "win";
  write_text(win / "node.exe", "");
  // The Windows layout has node_modules directly beside node.exe. Passing the profile lets that
  // rule be tested on any system.
  EXPECT_EQ(npm_command_for_node_dir(win, host::windows_profile()), std::nullopt);
  write_text(win / "node_modules/npm/bin/npm-cli.js", "");
  EXPECT_TRUE(npm_command_for_node_dir(win, host::windows_profile()));
}

// ---- command shim -----------------------------------------------------------------

TEST(CommandShim, TextInBothForms) {
  const fs::path entry = "/opt/it's here/tidewick.mjs";
  // With `true` the shim uses the node beside it, with `false` the one on PATH. A single-quoted
  // shell string cannot hold an apostrophe, so the text closes the quote, adds an escaped one and
  // opens it again.
  EXPECT_EQ(shim_text(entry, true),
            "#!/bin/sh\nexec \"$(dirname -- \"$0\")/node\" --disable-warning=ExperimentalWarning "
            "'/opt/it'\\''s here/tidewick.mjs' \"$@\"\n");
  // Twenty characters cover the 10 of the first line with its newline and the 10 of "exec node ".
  EXPECT_EQ(shim_text(entry, false).substr(0, 20), "#!/bin/sh\nexec node ");

  const auto& win = host::windows_profile();
  EXPECT_EQ(shim_file_name(win), "tidewick.cmd");
  // %~dp0 expands to the script's folder with a trailing backslash, so node.exe follows without a
  // separator.
  EXPECT_EQ(shim_text("C:\\t\\tidewick.mjs", true, win),
            "@echo off\r\n\"%~dp0node.exe\" --disable-warning=ExperimentalWarning "
            "\"C:\\t\\tidewick.mjs\" %*\r\n");
  // "@echo off" with its CR and LF takes 11 characters, so the command starts at offset 11.
  EXPECT_EQ(shim_text("C:\\t\\tidewick.mjs", false, win).substr(11, 5), "node ");
}

TEST(CommandShim, WrittenShimRunsTheDeployedPlatform) {
  testing::PlatformHome home;
  // Asked for before deploy(), because the error depends on there being no entry script yet.
  EXPECT_EQ(write_cli_shim(home.home() / "bin", false).error(),
            "找不到 tidewick.mjs，请确认 Tidewick 已完成部署");
  home.deploy();

  ASSERT_TRUE(write_cli_shim(home.node_bin(), true).ok());
  fs::path shim = home.node_bin() / "tidewick";
  EXPECT_EQ(testing::mode_of(shim), 0755u);

  host::SpawnRequest r;
  r.program = shim.string();
  r.args = {"--version"};
  r.env = host::environment_with_path("/usr/bin:/bin");  // no node on this PATH
  r.stdout_mode = host::Stdio::Pipe;
  auto child = host::ChildProcess::spawn(r);
  ASSERT_TRUE(child.ok()) << child.error();
  std::string out;
  // Collects the output while the child runs and then hands back its exit status, so both can be
  // checked after one call.
  auto seen = child->communicate([&](std::string_view b) { out.append(b); }, {});
  EXPECT_TRUE(seen.status && seen.status->success());
  EXPECT_EQ(out, "2026.1.15\n");

  ASSERT_TRUE(remove_cli_shim(home.node_bin()).ok());
  EXPECT_FALSE(fs::exists(shim));
  EXPECT_TRUE(remove_cli_shim(home.node_bin()).ok());  // nothing to remove
}

// ---- terminal windows ---------------------------------------------------------------

// Waits (bounded) for a file that a detached process writes whole (renamed
// into place, so it is never read half written).
std::string wait_for_file(const fs::path& p) {
  fakes::eventually([&] { return fs::exists(p); });
  return slurp(p);
}

TEST(Terminal, LaunchRunsTheCommandWithTheShimFolderFirstOnPath) {
  testing::PlatformHome home;
  home.deploy();
  fakes::TempDir scratch;
  // A terminal that records how it was started, then runs what follows "-e".
  fs::path fake = scratch / "fake-terminal";
  // Records the working folder, PATH and each argument in brackets, in the order the checks below
  // index them. The shift drops "-e", so exec runs the command itself. mv is called by its full
  // path because in the second round PATH holds just the shim folder.
  write_text(fake,
             "#!/bin/sh\n"
             "{ pwd; echo \"$PATH\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.part\"\n"
             "/bin/mv \"$0.part\" \"$0.seen\"\n"
             "shift\nexec \"$@\"\n");
  fs::permissions(fake, fs::perms(0755));
  fakes::EnvGuard terminal("TERMINAL", fake.string());
  fakes::EnvGuard shell("SHELL", "/bin/true");  // the shell that takes over ends at once

  // The shim folder goes first; with an empty PATH of the program it stands
  // alone (an empty entry would search the working folder).
  for (const char* own_path : {"/usr/bin:/bin", ""}) {
    SCOPED_TRACE(own_path);
    host::set_process_path(own_path);
    const fs::path marker = scratch / "ran";
    const fs::path seen_file = fake.string() + ".seen";
    // Files from the previous round would satisfy wait_for_file at once and let old text pass for
    // the new run's.
    fs::remove(marker);
    fs::remove(seen_file);
    ASSERT_TRUE(launch_terminal_with_command("echo \"it ran\" > '" + marker.string() +
                                             ".part' && /bin/mv '" + marker.string() + ".part' '" +
                                             marker.string() + "'")
                    .ok());

    std::string seen = wait_for_file(seen_file);
    auto lines = tw::text::split_lines(seen);
    // Stops here if the record is too short, since the next checks index its first three lines.
    ASSERT_GE(lines.size(), 3u) << seen;
    EXPECT_EQ(lines[0], (home.home() / "kzqtidewick").string()) << "the installation folder";
    EXPECT_EQ(lines[1], host::search_path_with_first(home.node_bin().string(), own_path, ':'));
    EXPECT_EQ(lines[2], "[-e]");
    EXPECT_EQ(wait_for_file(marker), "it ran\n");
    // deploy() leaves the shim out, so it has to come from the launch itself, which needs it for
    // the command to be found in that folder.
    EXPECT_TRUE(fs::exists(home.node_bin() / "tidewick")) << "the missing shim was written";
  }
  // The setting is shared by the whole test program and would otherwise carry the empty PATH into
  // later tests.
  host::set_process_path(std::nullopt);
}

TEST(Terminal, NoTerminalProgramIsAClearError) {
  // With TERMINAL unset and an empty folder passed for both arguments, no terminal program can be
  // found, whatever the machine has installed.
  fakes::EnvGuard terminal("TERMINAL", std::nullopt);
  fakes::TempDir empty;
  auto r = open_terminal_window(empty.path().string(), empty.path().string());
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests whether the text starts with this message; what follows it is left
  // to the next check.
  EXPECT_EQ(r.error().rfind("无法打开命令行窗口: 未找到可用的终端程序", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("x-terminal-emulator, gnome-terminal, konsole, xterm"),
            std::string::npos);
}

}  // namespace
}  // namespace tw::sdk
