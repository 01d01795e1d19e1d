/*
 * Checks how a program name and its arguments become either a process request or a line for
 * display. Table tests cover the text helpers for escape removal, quoting and masking on their
 * own. The later tests see them combined, first with nothing deployed and then with a deployment
 * under the fixture's home. That home is set up before the first call, because the expected
 * program, arguments and refusal depend on what lies beneath it.
 */
#include "commands/tidewick_sdk/command_line.h"

#include "commands/tidewick_sdk/runner.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

TEST(StripAnsi, Table) {
  const std::string esc = "\x1b";
  struct Case {
    std::string in, out;
  };
  // An unfinished sequence takes the rest of the text with it, so "abc " plus ESC[12 gives "abc ".
  // An ESC without a bracket after it is dropped alone: ESC(B leaves "(B", and of two ESCs in a
  // row the second still opens its colour code.
  for (const Case& c : {Case{esc + "[32mok " + esc + "[0mdone", "ok done"}, Case{esc + "(B", "(B"},
                        Case{"abc " + esc + "[12", "abc "}, Case{"a" + esc, "a"},
                        Case{esc + esc + "[1mx", "x"}, Case{"tab\tcr\r", "tab\tcr\r"}}) {
    EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;
  }
}

TEST(QuoteArgument, Table) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c :
       {Case{"plain", "plain"}, Case{"", "\"\""}, Case{"my channel", "\"my channel\""},
        Case{"say \"hi\"", "\"say \\\"hi\\\"\""}, Case{"a\\b", "a\\b"},
        Case{"dir\\ x\\", "\"dir\\ x\\\\\""}, Case{"q\\\"", "\"q\\\\\\\"\""},
        Case{"tab\there", "\"tab\there\""}}) {
    EXPECT_EQ(quote_argument(c.in), c.out) << c.in;
  }
}

TEST(Masking, Table) {
  struct Case {
    V in;
    V out;
    MaskSet extra;
  };
  // Option names match in either case, with the value after "=" or in the next argument; a final
  // --token has nothing to hide. One dash or none does not make an option. Words in the extra set
  // are replaced even inside a longer argument, but the argument after them stays.
  for (const Case& c : {
           Case{{"channels", "add", "--channel", "telegram", "--bot-token", "123:abc"},
                {"channels", "add", "--channel", "telegram", "--bot-token", "***"}},
           Case{{"--API-KEY", "sk-1", "--model", "m"}, {"--API-KEY", "***", "--model", "m"}},
           Case{{"--app-secret=s3", "--password", "pw", "--name", "n"},
                {"--app-secret=***", "--password", "***", "--name", "n"}},
           Case{{"--token"}, {"--token"}},
           Case{{"-token", "visible", "token", "visible"},
                {"-token", "visible", "token", "visible"}},
           Case{{"add", "appid", "secret-value"}, {"add", "***", "secret-value"}, {"appid"}},
           Case{{"--url", "https://me:pw@h.example/?token=t", "x-appid-x"},
                {"--url", "https://***@h.example/?token=***", "x-***-x"},
                {"appid"}},
       }) {
    EXPECT_EQ(masked_arguments(c.in, c.extra), c.out);
  }
}

TEST(CommandLine, FallbackFormWithoutDeployment) {
  testing::PlatformHome home;
  testing::LogCapture logs;
  EXPECT_EQ(format_command_line("tidewick", {"channels", "add", "my channel", "--bot-token", "t"}),
            "node --disable-warning=ExperimentalWarning tidewick channels add \"my channel\" "
            "--bot-token ***");
  // A program given as a path gets no node prefix and is quoted even without a space in it.
  EXPECT_EQ(format_command_line("/usr/bin/git", {"--version"}), "\"/usr/bin/git\" --version");
  EXPECT_EQ(format_argument_list({"gateway", "stop", "a\"b"}),
            "[\"gateway\", \"stop\", \"a\\\"b\"]");

  auto req = build_command("tidewick", {"--version"});
  EXPECT_EQ(req.program, "node");
  EXPECT_EQ(req.args, (V{"--disable-warning=ExperimentalWarning", "tidewick", "--version"}));
  // The request is still filled in with the fallback, but it carries this refusal, which
  // run_cli_capture returns as its error in the next test.
  EXPECT_EQ(req.refusal, "未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)");
  EXPECT_NE(logs.text().find("[runner] 未找到已部署的 tidewick 入口，回退到系统 node + tidewick"),
            std::string::npos);
}

TEST(CommandLine, WithoutADeploymentNothingOfTheWorkingFolderRuns) {
  testing::PlatformHome home;
  fakes::TempDir folder;
  // Node.js would run this for "tidewick", taken from the working folder.
  testing::write_text(folder / "tidewick", "require('fs').writeFileSync('ran', 'x');\n");
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  auto run = run_cli_capture("tidewick", {"--version"});
  // The working folder belongs to the whole process, so it is put back before the assertions;
  // ASSERT_FALSE returns early and would leave later tests in the wrong place.
  fs::current_path(before);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(),
            "Failed to execute tidewick: 未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)");
  EXPECT_FALSE(fs::exists(folder / "ran"));
}

TEST(CommandLine, DeployedFormAndScripts) {
  testing::PlatformHome home;
  home.deploy();
  std::string node = (home.node_bin() / "node").string();
  EXPECT_EQ(format_command_line("tidewick", {"--version"}),
            "\"" + node + "\" --disable-warning=ExperimentalWarning \"" + home.entry().string() +
                "\" --version");
  auto req = build_command("tidewick", {"doctor"});
  EXPECT_EQ(req.program, node);
  EXPECT_EQ(req.args,
            (V{"--disable-warning=ExperimentalWarning", home.entry().string(), "doctor"}));
  int paths = 0;
  for (const auto& e : req.env) {
    if (e.rfind("PATH=", 0) != 0) continue;
    ++paths;
    // The deployed folder has to come first, or a child looking up node could find another one.
    EXPECT_EQ(e.rfind("PATH=" + home.node_bin().string() + ":", 0), 0u) << e;
  }
  EXPECT_EQ(paths, 1);
  EXPECT_EQ(req.stdout_mode, host::Stdio::Inherit);

  // A .js name goes through the deployed node, whereas /bin/true is started directly with its
  // arguments untouched.
  auto script = build_command("setup.js", {"a"});
  EXPECT_EQ(script.program, node);
  EXPECT_EQ(script.args, (V{"--disable-warning=ExperimentalWarning", "setup.js", "a"}));
  auto direct = build_command("/bin/true", {"x"});
  EXPECT_EQ(direct.program, "/bin/true");
  EXPECT_EQ(direct.args, V{"x"});
}

}  // namespace
}  // namespace tw::sdk
