// The Node.js pin checks: what they let through, reject and refuse.
#include "commands/upgrade/node_pins.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::upgrade {
namespace {

using Opt = std::optional<std::string>;

// Stands for the three alternatives a PinOutcome can hold: PinPass, PinReject and PinRefuse. A
// rejection and a refusal carry the same kind of text but are different types, so each case names
// the one it expects.
enum class Verdict { Pass, Reject, Refuse };

// The archive and target must equal the pinned version exactly, while an installed Node.js only
// has to be at least that version. With the pin at 22.14.0, an archive of 22.13.0 is refused, an
// installed 22.13.0 is refused, and an installed 22.15.0 passes. The installed version counts only
// when no archive is given.
TEST(NodePins, Table) {
  struct Case {
    const char* what;
    Opt archive;
    Opt target;
    std::vector<std::string> installed;  // node-v folders with an executable
    Verdict verdict;
    std::string text;  // of a rejection or refusal
  };
  const std::string pinned = "22.14.0";
  const Case cases[] = {
      {"archive, target and name agree",
       "/dl/node-v22.14.0-linux-x64.tar.xz",
       "22.14.0",
       {},
       Verdict::Pass,
       ""},
      {"target trimmed", "/dl/node-v22.14.0-linux-x64.tar.xz", " 22.14.0\n", {}, Verdict::Pass, ""},
      {"name without a platform is no version",
       "/dl/node-v22.14.0.zip",
       "22.14.0",
       {},
       Verdict::Pass,
       ""},
      {"name not beginning with node-v",
       "/dl/Node-v21.0.0-linux-x64.tar.gz",
       "22.14.0",
       {},
       Verdict::Pass,
       ""},
      {"archive without target",
       "/dl/node-v22.14.0-linux-x64.tar.xz",
       std::nullopt,
       {},
       Verdict::Reject,
       std::string(kMissingTargetNodeVersion)},
      {"archive with a blank target",
       "/dl/node-v22.14.0-linux-x64.tar.xz",
       "  ",
       {},
       Verdict::Reject,
       std::string(kMissingTargetNodeVersion)},
      {"a leading v is not removed",
       "/dl/node-v22.14.0-linux-x64.tar.xz",
       "v22.14.0",
       {},
       Verdict::Refuse,
       "node 目标版本不一致：target_node_version=v22.14.0 与 manifest.node.version=22.14.0 "
       "不匹配，拒绝安装（失败即重部署）"},
      {"archive of another version",
       "/dl/node-v22.13.0-linux-x64.tar.xz",
       "22.14.0",
       {},
       Verdict::Refuse,
       "node 行包版本不一致：archive=22.13.0 与 manifest.node.version=22.14.0 "
       "不匹配，拒绝安装（失败即重部署）"},
      {"no archive, nothing installed",
       std::nullopt,
       "22.14.0",
       {},
       Verdict::Refuse,
       "manifest 要求 node=22.14.0 但未提供 node 行包（本地 node=None 不满足），拒绝跳过 node "
       "升级（失败即重部署）"},
      {"no archive, installed older",
       std::nullopt,
       std::nullopt,
       {"node-v22.13.0-linux-x64"},
       Verdict::Refuse,
       "manifest 要求 node=22.14.0 但未提供 node 行包（本地 node=Some(\"22.13.0\") 不满足），"
       "拒绝跳过 node 升级（失败即重部署）"},
      {"no archive, installed newer",
       std::nullopt,
       "anything",
       {"node-v22.15.0-linux-x64"},
       Verdict::Pass,
       ""},
      {"no archive, installed equal",
       std::nullopt,
       std::nullopt,
       {"node-v22.14.0-linux-x64"},
       Verdict::Pass,
       ""},
  };
  for (const auto& c : cases) {
    // A new tools folder for each case keeps one case's installed versions from satisfying the pin
    // in the next.
    fakes::TempDir tools;
    for (const auto& folder : c.installed)
      fakes::write_text(tools / folder / "bin" / "node", "");
    // The profile is fixed to Linux rather than taken from the host, so that it fits the bin/node
    // layout written above on whatever machine runs the test.
    const PinOutcome out =
        check_node_pins({c.archive, c.target, pinned, tools.path()}, host::linux_profile());
    switch (c.verdict) {
      case Verdict::Pass:
        EXPECT_TRUE(std::holds_alternative<PinPass>(out)) << c.what;
        break;
      case Verdict::Reject:
        // The assertion must come before std::get, which throws when the variant holds another
        // alternative. A failure here ends the whole table, so later cases are not reported.
        ASSERT_TRUE(std::holds_alternative<PinReject>(out)) << c.what;
        EXPECT_EQ(std::get<PinReject>(out).text, c.text) << c.what;
        break;
      case Verdict::Refuse:
        ASSERT_TRUE(std::holds_alternative<PinRefuse>(out)) << c.what;
        EXPECT_EQ(std::get<PinRefuse>(out).text, c.text) << c.what;
        break;
    }
  }
}

// The version is what stands between "node-v" and the next "-". Without that second "-" there is
// no version: "node-v22.14.0.zip" gives nullopt, not "22.14.0.zip", and the pin check then has
// nothing to compare with the manifest.
TEST(NodePins, ArchiveVersionFromTheFileName) {
  const std::pair<const char*, Opt> cases[] = {
      {"/x/node-v22.14.0-linux-x64.tar.xz", "22.14.0"},
      {"node-v22.14.0-rc.1-linux-x64.tar.gz", "22.14.0"},  // the name is cut at the first "-"
      {"node-v22.14.0+b1-win-x64.zip", "22.14.0+b1"},
      {"node-v22.14.0.zip", std::nullopt},
      {"node-v", std::nullopt},
      {"/x/", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals keeps nullopt apart from an empty string, so a name without a version
  // cannot pass as one with an empty version.
  for (const auto& [path, version] : cases)
    EXPECT_EQ(node_archive_version(path), version) << path;
}

}  // namespace
}  // namespace tw::commands::upgrade
