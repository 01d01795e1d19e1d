// The Gateway's port, token, page and install path commands, the platform's
// version and its install script.
#include <signal.h>
#include <sys/stat.h>

#include "base/runtime.h"
#include "commands/gateway/commands.h"
#include "commands/gateway/install_script.h"
#include "commands/gateway/port.h"
#include "commands/gateway/version.h"
#include "platform/host/process.h"
#include "tests/commands/gateway/test_support.h"
#include "tests/fakes/elements.h"
#include "tests/fakes/http_server.h"

namespace tw::commands::gateway {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using sdk::testing::slurp;
using sdk::testing::write_text;
using V = std::vector<std::string>;

// Calls a command through the table, as the front end does.
fakes::RecordingResponder::Answer call(const std::string& name, json::Value args,
                                       fakes::RecordingApp& app) {
  // Built on the first call and then shared by the tests, so the commands are registered once.
  static cmd::CommandTable table = [] {
    cmd::CommandTable t;
    register_commands(t);
    return t;
  }();
  // The invocation is moved into the table while the responder stays here to collect the answer,
  // which carries JSON text: a string comes back with its quotes, and no value as "null".
  auto [inv, responder] = fakes::make_call(name, std::move(args));
  cmd::Context ctx{&app, &Runtime::shared(), nullptr};
  EXPECT_TRUE(table.dispatch(std::move(inv), ctx)) << name;
  return responder->wait();
}

class Platform : public ::testing::Test {
 protected:
  // The search path belongs to the whole process and outlives a test, so an override left behind
  // elsewhere would decide which tool is found here.
  void SetUp() override { host::set_process_path(std::nullopt); }
  bool called(const V& argv) {
    // Searches all recorded calls, not just the last, and needs the full argument list to match:
    // "gateway install" without "--force" would not count.
    for (const auto& c : home.calls())
      if (c["argv"].get<V>() == argv) return true;
    return false;
  }
  PlatformHome home;
  fakes::RecordingApp app;
};

// ---- port, token, page, install path ---------------------------------------

TEST_F(Platform, PortChangeIsWrittenThenTheServiceIsReinstalled) {
  home.deploy();
  // No configuration file exists yet, so 18789 is the default the command falls back to.
  EXPECT_EQ(call("get_config_gateway_port", json::Value::object(), app).json, "18789");

  // One value above the range, one below it, a fraction and a number written as text: none may be
  // rounded, wrapped or converted into a port.
  for (auto bad :
       {json::Value(70000), json::Value(-1), json::Value(18800.5), json::Value("18800")}) {
    auto a = call("update_gateway_port", {{"port", bad}}, app);
    EXPECT_FALSE(a.ok) << bad;
  }
  EXPECT_FALSE(fs::exists(home.config_file())) << "a rejected call writes nothing";

  auto a = call("update_gateway_port", {{"port", 18800}}, app);
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(json::Value::parse(slurp(home.config_file()))["gateway"]["port"], 18800);
  EXPECT_TRUE(called({"gateway", "install", "--force"}));
  EXPECT_EQ(call("get_config_gateway_port", json::Value::object(), app).json, "18800");
}

TEST_F(Platform, PortChangeSucceedsWhenTheReinstallFails) {
  home.deploy();
  // The rule names only part of the arguments and still applies to "gateway install --force". Exit
  // 3 makes the reinstall fail after the port has been accepted.
  home.control(json::Value::array(
      {{{"match", {"install", "--force"}}, {"stderr", "no service manager\n"}, {"exit", 3}}}));
  sdk::testing::LogCapture logs;
  // The result stays ok because the new port is already saved; the failed reinstall only shows up
  // in the log.
  ASSERT_TRUE(update_gateway_port(18801).ok());
  EXPECT_EQ(json::Value::parse(slurp(home.config_file()))["gateway"]["port"], 18801);
  // Standard output was empty, so the first line of "stdout\nstderr" is empty.
  EXPECT_NE(logs.text().find("gateway install --force 未成功: \n"), std::string::npos)
      << logs.text();
}

TEST_F(Platform, TokenIsAnsweredAsStored) {
  auto missing = get_gateway_token();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Failed to read ", 0), 0u) << missing.error();

  write_text(home.config_file(), R"({"gateway":{"auth":{"token":""}}})");
  // A token that is stored but empty is a valid answer, the JSON text of an empty string, while a
  // missing file is an error.
  EXPECT_EQ(call("get_gateway_token", json::Value::object(), app).json, "\"\"");
  write_text(home.config_file(), R"({"gateway":{"auth":{"token":" t0k "}}})");
  // The blanks around the token are kept, since trimming would return something other than what is
  // stored.
  EXPECT_EQ(get_gateway_token().value(), " t0k ");
}

TEST_F(Platform, InstallPathRoundTrip) {
  // Before anything is saved the answer is null, not an error or an empty path.
  EXPECT_EQ(call("get_install_path", json::Value::object(), app).json, "null");
  ASSERT_TRUE(call("save_install_path", {{"installPath", "/opt/kzq dir"}}, app).ok);
  EXPECT_EQ(call("get_install_path", json::Value::object(), app).json, "\"/opt/kzq dir\"");
  EXPECT_FALSE(call("save_install_path", {{"installPath", 5}}, app).ok);
}

class RecordingOpener final : public host::Opener {
 public:
  std::optional<std::string> failure;
  std::vector<std::string> opened;
  Status open(const std::string& target) override {
    // Recorded before the failure is considered, so a failed attempt also leaves its target in the
    // list.
    opened.push_back(target);
    if (failure) return err(*failure);
    return {};
  }
};

TEST(OpenDashboard, OpensTheBareAddressAndReportsAFailure) {
  RecordingOpener opener;
  ASSERT_TRUE(open_dashboard(18789, opener).ok());
  ASSERT_TRUE(open_dashboard(0, opener).ok());
  // The address carries the port and nothing else, no token in particular. Port 0 is passed on as
  // it is.
  EXPECT_EQ(opener.opened, (V{"http://127.0.0.1:18789/", "http://127.0.0.1:0/"}));
  opener.failure = "xdg-open exited with 4";
  EXPECT_EQ(open_dashboard(1, opener).error(), "Failed to open browser: xdg-open exited with 4");
}

// ---- version -------------------------------------------------------------------

TEST_F(Platform, VersionIsTheCleanedOutputUnlessItIsAnErrorBanner) {
  home.deploy();
  struct Case {
    const char* name;
    json::Value rule;  // null: the fake's own answer
    std::optional<std::string> version;
  };
  // An error banner counts as a failure only together with a non-zero exit: the same "Error:" text
  // with exit 0 is returned as the version, and "1.0.0" with exit 1 is accepted too. Empty
  // standard output fails. Trimming comes before the colour codes are removed, so "\x1b[1m
  // 2026.3.0\n" loses its newline but keeps the inner blank.
  const std::vector<Case> cases = {
      {"plain", nullptr, "2026.1.15"},
      {"coloured", {{"stdout", "\x1b[32m2026.2.0\x1b[0m\n"}}, "2026.2.0"},
      {"blank after a leading colour code stays", {{"stdout", "\x1b[1m 2026.3.0\n"}}, " 2026.3.0"},
      {"error banner, exit 1",
       {{"stdout", "Error: cannot find module\n"}, {"exit", 1}},
       std::nullopt},
      {"error banner, exit 0",
       {{"stdout", "Error: cannot find module\n"}},
       "Error: cannot find module"},
      {"throw err, exit 2", {{"stdout", "    throw err;\n"}, {"exit", 2}}, std::nullopt},
      {"other text, exit 1", {{"stdout", "1.0.0\n"}, {"exit", 1}}, "1.0.0"},
      {"only stderr", {{"stderr", "boom\n"}, {"exit", 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value rules = json::Value::array();
    // With a null rule the list stays empty, which also clears the previous case's rule and lets
    // the fake give its own version.
    if (!c.rule.is_null()) {
      json::Value r = c.rule;
      r["match"] = {"--version"};
      rules.push_back(r);
    }
    home.control(rules);
    auto v = get_tidewick_version();
    if (c.version) {
      ASSERT_TRUE(v.ok()) << v.error();
      EXPECT_EQ(*v, *c.version);
    } else {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error(), "Not installed or version check failed");
    }
  }
}

TEST_F(Platform, AHangingToolIsEndedAndReported) {
  home.deploy();
  home.control(json::Value::array({{{"match", {"--version"}}, {"hang", true}}}));
  // The tool would not end by itself, so the short limit both triggers the case and keeps the test
  // quick. The error has to name the timeout instead of the general "Not installed" text.
  auto v = get_tidewick_version(std::chrono::seconds(1));
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().rfind("Failed to execute tidewick --version: 超时", 0), 0u) << v.error();
}

TEST_F(Platform, AStatusThatCannotBeReadFailsLikeAFailedRun) {
  home.deploy();
  // With SIGCHLD ignored the kernel reaps our children itself: the tool runs
  // and prints its version, but its end can no longer be read.
  struct sigaction ignore {
  }, old{};
  // Both structures are zero-initialised, so the mask and flags need no further setting.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  // No assertion stands between this call and the restoring of the old handler. A failed `ASSERT`
  // returns at once and would leave SIGCHLD ignored for the rest of the process, breaking later
  // tests that wait for children.
  auto v = get_tidewick_version();
  ::sigaction(SIGCHLD, &old, nullptr);
  ASSERT_FALSE(v.ok()) << *v;
  // This is the system's text for ECHILD, number 10 on Linux, which waiting for an already reaped
  // child gives.
  EXPECT_EQ(v.error(), "Failed to execute tidewick --version: No child processes (os error 10)");
}

// ---- install script ---------------------------------------------------------------

class InstallScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also covers a test that stopped on a failed assertion between setting its own path and
    // clearing it.
    host::set_process_path(std::nullopt);
    // The handlers read `status` and `script` when a request arrives, so a test can change them
    // between two runs without registering the route again.
    server.route("GET", "/install.sh", [this](const fakes::HttpRequest&) {
      return fakes::HttpResponse::text(status, script);
    });
    server.route("GET", "/install.ps1", [this](const fakes::HttpRequest&) {
      // Only this route uses `content_type` and `drop_after`; setting them has no effect on the
      // shell script.
      auto answer = fakes::HttpResponse::text(status, script, content_type);
      answer.drop_after = drop_after;
      return answer;
    });
    source.site_url = server.url("");
    // The script's path is appended with its own slash, so one at the end of the address would
    // give "//install.sh". The check for empty guards `back()`, which needs at least one
    // character.
    if (!source.site_url.empty() && source.site_url.back() == '/') source.site_url.pop_back();
  }
  // No private folder of a run is left behind.
  bool temp_is_empty() const {
    // Only names starting with the run's own prefix count, because tests put other files, such as
    // "touched", into the same folder.
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().rfind("tidewick_install-", 0) == 0) return false;
    return true;
  }

  fakes::TempDir tmp;
  // Sends the private folders of the runs into `tmp`, where `temp_is_empty` looks. It must be
  // declared after `tmp`, since members are initialised in order of declaration and this one uses
  // the path.
  fakes::EnvGuard tmpdir{"TMPDIR", tmp.path().string()};
  fakes::HttpServer server;
  int status = 200;
  std::string script;
  std::string content_type = "text/plain; charset=utf-8";
  // Without a value the body is sent whole; with one the answer breaks off after that many bytes.
  std::optional<std::uint64_t> drop_after;
  InstallScriptSource source;
  fakes::RecordingApp app;
};

TEST_F(InstallScript, ShellScriptRunsWithItsFlagsAndReportsItsOutput) {
  // The script prints the number of arguments and then each in brackets, which shows whether one
  // was split or lost its quotes on the way. On standard error it writes a coloured line and a
  // blank one.
  script =
      "echo \"args=$#\"\nfor a in \"$@\"; do echo \"[$a]\"; done\n"
      "echo '\x1b[33mwarned\x1b[0m' >&2\necho '   ' >&2\nexit 0\n";
  auto r = run_install_script(app, "sh", {"--flag", "two words", "say \"hi\""}, source);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(keys_of(app), (V{"cli.install_script_running", "cli.install_script_success"}));
  EXPECT_EQ(lines_of(app)[0].params, (json::Value{{"scriptType", "sh"}}));
  // "two words" arrives as one argument, the colour codes are gone and the blank line is dropped.
  EXPECT_EQ(plain_lines_of(app),
            (V{"args=3", "[--flag]", "[two words]", "[say \"hi\"]", "warned"}));
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(InstallScript, FailuresOfTheShellScriptPath) {
  // Standard error holds nothing but blanks, so after trimming the message ends right behind its
  // colon, and the `error` parameter is empty as well.
  script = "echo '   ' >&2\nexit 1\n";
  auto failed = run_install_script(app, "sh", {}, source);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Install script failed: ");
  EXPECT_EQ(fakes::last_of(lines_of(app)).text, "安装脚本执行失败: ");
  EXPECT_EQ(fakes::last_of(lines_of(app)).params, (json::Value{{"error", ""}}));

  // Trimmed before the escape codes go: the blank after the colour code stays.
  script = "printf '\\033[31m boom\\033[0m\\n' >&2\nexit 1\n";
  // Two spaces follow the colon: one belongs to the message, the other to the script's output.
  EXPECT_EQ(run_install_script(app, "sh", {}, source).error(), "Install script failed:  boom");

  status = 404;
  // For the shell script an HTTP error gives only this general text, without the status that the
  // PowerShell path reports.
  EXPECT_EQ(run_install_script(app, "sh", {}, source).error(), "Failed to download install script");

  // Without curl on the program's search path.
  fakes::TempDir empty;
  // An empty folder as the whole search path means curl cannot be found, which must be reported
  // differently from a download that curl tried and failed.
  host::set_process_path(empty.path().string());
  auto no_curl = run_install_script(app, "sh", {}, source);
  host::set_process_path(std::nullopt);
  EXPECT_EQ(no_curl.error().rfind("curl failed: ", 0), 0u) << no_curl.error();
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(InstallScript, APinnedDigestDecidesWhetherTheScriptRuns) {
  fs::path touched = tmp / "touched";
  // The file this script creates is the evidence that it ran, so its absence shows that the digest
  // was checked before the start.
  script = "touch '" + touched.string() + "'\n";
  // Has the 64 hex digits of a SHA-256 digest but does not belong to this script.
  source.sh_sha256 = std::string(64, '0');
  auto refused = run_install_script(app, "sh", {}, source);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("SHA-256 不匹配"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(touched));

  // The digest of the script's bytes, upper-case in the setting.
  host::SpawnRequest r;
  // The expected digest comes from the system's own tool, so the code under test is not checked
  // against itself.
  r.program = "/usr/bin/sha256sum";
  r.env = host::environment_with_path("/usr/bin:/bin");
  r.stdout_mode = host::Stdio::Pipe;
  fs::path copy = tmp / "copy";
  write_text(copy, script);
  r.args = {copy.string()};
  auto child = host::ChildProcess::spawn(r);
  ASSERT_TRUE(child.ok());
  std::string out;
  child->communicate([&](std::string_view b) { out.append(b); }, {});
  // The tool prints 64 hex digits followed by the file name, so only the start is kept.
  std::string digest = out.substr(0, 64);
  // The tool prints lower case, and turning it to upper case shows that the comparison ignores
  // case. The cast is needed because `toupper` is undefined for negative `char` values.
  for (auto& c : digest)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fs::remove(copy);
  source.sh_sha256 = digest;
  ASSERT_TRUE(run_install_script(app, "sh", {}, source).ok());
  EXPECT_TRUE(fs::exists(touched));
}

TEST_F(InstallScript, OnlyHttpsOrThisMachineAndOnlyKnownTypes) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{"https://tidewick.ai", true},
                                         {"HTTPS://x.example", true},
                                         {"http://127.0.0.1:8080", true},
                                         {"http://localhost/x", true},
                                         {"http://[::1]:80", true},
                                         {"http://example.com", false},
                                         {"http://127.0.0.1@evil.example", false},
                                         {"http://127.0.0.1.evil.example", false},
                                         {"ftp://127.0.0.1", false},
                                         {"file:///etc/passwd", false}})
    EXPECT_EQ(acceptable_script_url(c.url), c.ok) << c.url;

  source.site_url = "http://example.invalid";
  EXPECT_EQ(
      run_install_script(app, "sh", {}, source).error(),
      "Failed to download install script: 只允许 HTTPS 地址: http://example.invalid/install.sh");

  // "PS1" is refused although "ps1" is known, so the type is case-sensitive.
  for (const char* type : {"PS1", "bat"}) {
    // A fresh app for each type keeps the keys to one run. The running line is there although the
    // type is refused, so it is sent before the type is checked.
    fakes::RecordingApp one;
    EXPECT_EQ(run_install_script(one, type, {}, source).error(),
              std::string("Unsupported script type: ") + type);
    EXPECT_EQ(keys_of(one), V{"cli.install_script_running"});
    EXPECT_EQ(lines_of(one)[0].text, std::string("正在执行官方安装脚本 (") + type + ")");
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(InstallScript, PowerShellScriptIsFetchedCheckedAndRunByPwsh) {
  status = 404;
  auto missing = run_install_script(app, "ps1", {}, source);
  EXPECT_EQ(missing.error(), "下载安装脚本失败: HTTP 404 Not Found");
  EXPECT_TRUE(temp_is_empty());

  // A PowerShell stand-in that shows its arguments and the script it got.
  status = 200;
  script = "Write-Output 'hello'\r\n";
  fakes::TempDir bin;
  write_text(bin / "pwsh",
             "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\ncat \"$4\" | tr -d '\\r'\n");
  fs::permissions(bin / "pwsh", fs::perms(0755));
  host::set_process_path(bin.path().string() + ":/usr/bin:/bin");
  fakes::RecordingApp ran;
  auto r = run_install_script(ran, "ps1", {"-Tag", "a b"}, source);
  host::set_process_path(std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(keys_of(ran), (V{"cli.install_script_running", "cli.install_script_downloading",
                             "cli.install_script_success"}));
  auto plain = plain_lines_of(ran);
  // Three fixed arguments, the script's path, two passed arguments and one script line make seven.
  // Stopping here on another count protects the indexing below.
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_EQ(V(plain.begin(), plain.begin() + 3), (V{"[-ExecutionPolicy]", "[Bypass]", "[-File]"}));
  // The rest of the folder's name is not known in advance, so only the start of the path is
  // compared.
  EXPECT_EQ(plain[3].rfind("[" + tmp.path().string() + "/tidewick_install-", 0), 0u) << plain[3];
  EXPECT_EQ(V(plain.begin() + 4, plain.end()), (V{"[-Tag]", "[a b]", "Write-Output 'hello'"}));
  EXPECT_TRUE(temp_is_empty());

  // The script is read in the charset its answer declares.
  script = "Write-Output 'caf\xE9'\r\n";
  content_type = "text/plain; charset=ISO-8859-1";
  fakes::RecordingApp latin;
  host::set_process_path(bin.path().string() + ":/usr/bin:/bin");
  ASSERT_TRUE(run_install_script(latin, "ps1", {}, source).ok());
  EXPECT_EQ(fakes::last_of(plain_lines_of(latin)), "Write-Output 'caf\xC3\xA9'");

  // A body that breaks off after a good head is a failed read.
  drop_after = 5;
  auto cut = run_install_script(latin, "ps1", {}, source);
  host::set_process_path(std::nullopt);
  EXPECT_EQ(cut.error().rfind("读取安装脚本内容失败: ", 0), 0u) << cut.error();
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(InstallScript, AScriptOver4MiBIsNeverHeldOrRun) {
  fs::path touched = tmp / "touched";
  // The padding alone is 4194304 bytes, exactly 4 MiB, so the first line pushes the script over
  // the limit. As the padding is a shell comment, the script would work if accepted, and even a
  // copy cut at the limit would create the file.
  script = "touch '" + touched.string() + "'\n#" + std::string(4 * 1024 * 1024, 'x') + "\n";
  EXPECT_EQ(run_install_script(app, "sh", {}, source).error(),
            "Failed to download install script: larger than 4 MiB");
  EXPECT_EQ(run_install_script(app, "ps1", {}, source).error(),
            "读取安装脚本内容失败: larger than 4 MiB");
  EXPECT_FALSE(fs::exists(touched));
  EXPECT_TRUE(temp_is_empty());
}

}  // namespace
}  // namespace tw::commands::gateway
