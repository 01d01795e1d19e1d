// Installing skills: the slug rule, the skills folder from the platform's
// configuration, the installed check, the platform's own install, and the
// zip fallback against a fake download API (replacement, broken and hostile
// archives, caps, a skill folder that is a link).
#include "commands/skills/install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/host/process.h"
#include "tests/commands/skills/skills_test_support.h"
#include "tests/fixtures/archive_writer.h"

namespace tw::commands::skills {
namespace {

namespace fs = std::filesystem;
using fixtures::ArchiveEntry;
using testing::FakeRegistry;
using testing::HttpResponse;
using testing::SkillCommands;
using testing::text_of;

// Every entry below `dir`, as relative paths, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  // A missing folder counts as empty, so callers need not create it first.
  if (!fs::exists(dir)) return out;
  // By default the iterator lists a link to a folder but does not enter it, so nothing behind a
  // link appears here.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.push_back(e.path().lexically_relative(dir).string());
  // The iteration order is unspecified; sorting lets the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Stands in for the platform's tool and pushes the install on to the zip step. Its text comes back
// in the combined error.
Result<std::string> cli_fails(const std::string&) {
  return err("tool failed");
}

class SkillInstall : public ::testing::Test {
 protected:
  void SetUp() override { host::set_process_path(std::nullopt); }

  // Spelled out by hand and not taken from skills_dir(), so that a wrong answer there shows up.
  fs::path skills() const { return home.home() / ".tidewick" / "workspace" / "skills"; }

  // The download API answers `slug` (as sent, encoded) with this zip.
  void serve_zip(const std::string& encoded_slug, const std::vector<ArchiveEntry>& entries) {
    // Each archive gets a file name of its own, so a later call does not overwrite one that an
    // earlier handler still serves.
    const fs::path zip = files / ("served-" + std::to_string(served++) + ".zip");
    fixtures::write_archive(zip, fixtures::ArchiveFormat::Zip, entries);
    // The captures are copies because the handler runs after this method has returned.
    registry.server.route("GET", "/api/v1/download", [zip, encoded_slug](const auto& r) {
      // Any other query gets a 404, so a slug encoded wrongly makes the install fail instead of
      // passing unnoticed.
      if (r.query != "slug=" + encoded_slug) return HttpResponse::text(404, "");
      return HttpResponse::from_file(zip, "application/zip");
    });
  }

  // An installed skill "weather" with a file the new archive does not hold.
  void install_old_skill() {
    fakes::write_text(skills() / "weather" / "SKILL.md", "old");
    // This file tells a replacement from a merge: unpacking over the old folder would leave it in
    // place.
    fakes::write_text(skills() / "weather" / "old.txt", "old");
  }

  // Nothing of ours is left: no staging or set-aside folder beside the skills,
  // no downloaded archive in the temporary folder.
  void expect_no_leftovers() {
    // The names of staging and set-aside folders contain ".tw-", so one left anywhere below the
    // skills folder is found.
    for (const auto& name : tree(skills()))
      EXPECT_EQ(name.find(".tw-"), std::string::npos) << name;
    // `tmp` is what TMPDIR names during the test, so archives downloaded there can be found by
    // their name.
    for (const auto& e : fs::directory_iterator(tmp.path()))
      EXPECT_EQ(e.path().filename().string().find("brambleport_skill"), std::string::npos)
          << "downloaded archive left behind: " << e.path();
  }

  // Holds the archives the tests serve, apart from `tmp`, so the search for leftovers looks only
  // at the install's own temporary folder.
  fakes::TempDir files;
  fakes::TempDir tmp;
  // Must stay below `tmp`, whose path it reads when it is initialised.
  fakes::EnvGuard tmpdir{"TMPDIR", tmp.path().string()};
  sdk::testing::PlatformHome home;
  FakeRegistry registry;
  int served = 0;
};

TEST_F(SkillInstall, OnlyPlainSlugsAreUsed) {
  // Blanks, dots inside the name, a leading underscore and letters outside ASCII are all allowed.
  const std::vector<std::string> plain = {"weather", "my skill", "a.b", "技能",
                                          "x-y",     "_x",       "v1.2"};
  for (const auto& slug : plain)
    EXPECT_TRUE(is_plain_slug(slug)) << slug;
  // Refused are the empty name, the two dot names, separators, characters that Windows does not
  // allow in file names, control characters, and a leading dash, which a command line would read
  // as an option. The length 3 is needed for the NUL case, because a plain literal would end at
  // "a".
  const std::vector<std::string> refused = {
      "",     ".",   "..",  "a/b", "a\\b", "c:x",  "-rf",  "--help",
      "a*b",  "a?b", "a|b", "a<b", "a>b",  "a\"b", "a\nb", std::string("a\0b", 3),
      "a\x1f"};
  fakes::write_text(home.home() / "outside" / "SKILL.md", "");
  for (const auto& slug : refused) {
    SCOPED_TRACE(slug);
    EXPECT_FALSE(is_plain_slug(slug));
    // Shows that the slug is checked before the tool is started, not only before the download.
    bool cli_ran = false;
    auto r =
        install_skill(registry.provider(), slug, [&](const std::string&) -> Result<std::string> {
          cli_ran = true;
          return std::string("ok");
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("无效的 skill 标识: ", 0), 0u) << r.error();
    EXPECT_FALSE(cli_ran);
    // The installed check applies the same rule and answers false; it has no error to give.
    EXPECT_FALSE(is_skill_installed(slug));
  }
  // "../outside" would find the SKILL.md above; it is not one name.
  EXPECT_FALSE(is_skill_installed("../outside"));
  // No refused slug got as far as the zip fallback either.
  EXPECT_EQ(registry.server.request_count(), 0u);
}

TEST_F(SkillInstall, SkillsFolderFollowsTheConfiguredWorkspace) {
  fakes::TempDir elsewhere;
  const fs::path default_dir = skills();
  struct Case {
    std::string name;
    std::optional<std::string> config;  // nullopt: no configuration file
    fs::path expected;
  };
  // Only a text value moves the folder, and "skills" is added below it. A wrong type at any level,
  // or a file that does not parse, falls back to the default folder without an error.
  const std::vector<Case> cases = {
      {"no configuration", std::nullopt, default_dir},
      {"configured text",
       json::to_text(
           json::Value{{"agents", {{"defaults", {{"workspace", (elsewhere / "ws").string()}}}}}}),
       elsewhere / "ws" / "skills"},
      {"a number", R"({"agents":{"defaults":{"workspace":5}}})", default_dir},
      {"agents an array", R"({"agents":[{"defaults":{"workspace":"/x"}}]})", default_dir},
      {"null", R"({"agents":{"defaults":{"workspace":null}}})", default_dir},
      {"unparsable file", "{", default_dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the default folder made by the case before, so the directory check below proves
    // that this call created it.
    fs::remove_all(home.home() / ".tidewick");
    if (c.config) fakes::write_text(home.config_file(), *c.config);
    auto dir = skills_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected)) << "the skills folder is created";
  }

  // A workspace that is a file: the folder cannot be made.
  fakes::write_text(elsewhere / "file", "");
  // The skills folder would have to lie below a regular file, so creating it must fail.
  fakes::write_text(
      home.config_file(),
      json::to_text(
          json::Value{{"agents", {{"defaults", {{"workspace", (elsewhere / "file").string()}}}}}}));
  auto blocked = skills_dir();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("创建 skills 目录失败: ", 0), 0u) << blocked.error();
  // The installed check turns the same failure into a plain false.
  EXPECT_FALSE(is_skill_installed("weather"));
  // The zip step needs the folder too, so its error ends the combined text, after the tool's.
  auto fallback = install_skill(registry.provider(), "weather", cli_fails);
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().rfind(
                "CLI 安装失败: tool failed；zip 下载安装也失败: 创建 skills 目录失败: ", 0),
            0u)
      << fallback.error();

  // Without HOME there is no place for the default folder, so the call returns an error and does
  // not guess one.
  fakes::EnvGuard no_home("HOME", std::nullopt);
  auto homeless = skills_dir();
  ASSERT_FALSE(homeless);
  EXPECT_EQ(homeless.error(), "Failed to get HOME directory");
}

TEST_F(SkillInstall, InstalledMeansASkillMdEntryOfAnyKind) {
  SkillCommands commands(registry);
  EXPECT_EQ(commands.call("is_skill_installed", {{"slug", "weather"}}).json, "false");
  EXPECT_TRUE(fs::is_directory(skills())) << "the first check creates the skills folder";
  // SKILL.md is a folder here and still counts: the check asks whether the entry exists, not what
  // kind it is.
  fs::create_directories(skills() / "weather" / "SKILL.md");
  EXPECT_EQ(commands.call("is_skill_installed", {{"slug", "weather"}}).json, "true");
  // A folder below the skills folder is not enough; without SKILL.md it is not an installed skill.
  fakes::write_text(skills() / "notes" / "README.md", "");
  EXPECT_EQ(commands.call("is_skill_installed", {{"slug", "notes"}}).json, "false");
  EXPECT_EQ(commands.table().mode_of("is_skill_installed"), cmd::Mode::Sync);
  EXPECT_EQ(commands.table().mode_of("install_skill"), cmd::Mode::Async);
}

TEST_F(SkillInstall, ThePlatformsOwnInstallComesFirst) {
  ASSERT_FALSE(sdk::testing::machine_node().empty()) << "the tests need node on PATH";
  home.deploy();
  // The download would succeed, so the request count of 0 below can only come from the tool being
  // tried first and succeeding.
  serve_zip("weather", {ArchiveEntry::file("SKILL.md", "zip")});
  SkillCommands commands(registry);
  auto answer = commands.call("install_skill", {{"slug", "weather"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("cli")");
  EXPECT_EQ(registry.server.request_count(), 0u) << "the download API is never asked";
  auto calls = home.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The slug is handed over as one argument of its own after the two command words.
  EXPECT_EQ(calls[0]["argv"], json::Value({"skills", "install", "weather"}));

  // When the tool fails, its own text leads the combined error.
  home.control(json::Value::array({{{"match", {"skills", "install"}},
                                    {"stderr", "\x1b[31mregistry unreachable\x1b[0m\n"},
                                    {"exit", 1}}}));
  // The fallback has to fail as well, or its success would hide the tool's error.
  registry.server.route("GET", "/api/v1/download",
                        [](auto&) { return HttpResponse::text(404, ""); });
  auto failed = commands.call("install_skill", {{"slug", "weather"}});
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(text_of(failed.json),
            "CLI 安装失败: registry unreachable；zip 下载安装也失败: 下载返回 HTTP 404 Not Found");
}

TEST_F(SkillInstall, ZipInstallReplacesTheOldSkillWhole) {
  install_old_skill();
  // What a killed install left beside the skills goes with the next one.
  fakes::write_text(skills() / ".tw-unpack-0123456789ab" / "SKILL.md", "half");
  // Entries are written in the archive's order: a later one of the same name wins.
  serve_zip("weather", {ArchiveEntry::file("SKILL.md", "first"), ArchiveEntry::dir("scripts/"),
                        ArchiveEntry::file("SKILL.md", "new"),
                        ArchiveEntry::file("scripts/run.sh", "#!/bin/sh\n", 0755),
                        ArchiveEntry::file("./docs/a.md", "a")});
  auto r = install_skill(registry.provider(), "weather", cli_fails);
  ASSERT_TRUE(r) << r.error();
  // The result names the route taken: "download" for the zip, "cli" for the platform's tool.
  EXPECT_EQ(*r, "download");
  const fs::path folder = skills() / "weather";
  // old.txt is gone, so the folder was replaced and not merged. "./docs/a.md" lands as docs/a.md,
  // and its folder is made although the archive has no entry for it.
  EXPECT_EQ(tree(folder), (std::vector<std::string>{"SKILL.md", "docs", "docs/a.md", "scripts",
                                                    "scripts/run.sh"}));
  EXPECT_EQ(fakes::slurp(folder / "SKILL.md"), "new");
  // The entry was stored with mode 0755; a script that lost its execute bit could not be started
  // directly.
  EXPECT_NE(fs::status(folder / "scripts/run.sh").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_TRUE(is_skill_installed("weather"));
  expect_no_leftovers();

  auto sent = registry.requests_to("/api/v1/download").at(0);
  EXPECT_FALSE(sent.header("Convex-Client"));
  // Origin is the registry's own base address, so it follows the provider and is not a fixed text.
  EXPECT_EQ(sent.header("Origin"), registry.server.url(""));
  EXPECT_EQ(sent.header("DNT"), "1");
  // A missing header reads as "", so the check fails cleanly instead of using an empty optional.
  EXPECT_NE(sent.header("User-Agent").value_or("").find("Edg/146.0.0.0"), std::string::npos);
}

TEST_F(SkillInstall, SlugIsEncodedInTheAddressOnly) {
  // The server knows only the encoded form, while the folder checked below carries the slug with
  // its blank.
  serve_zip("my%20skill", {ArchiveEntry::file("SKILL.md", "x")});
  auto r = install_skill(registry.provider(), "my skill", cli_fails);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_regular_file(skills() / "my skill" / "SKILL.md"));
}

TEST_F(SkillInstall, ASkillFolderThatIsALinkIsReplacedNotFollowed) {
  fakes::TempDir outside;
  fakes::write_text(outside / "keep.txt", "mine");
  fs::create_directories(skills());
  // The slug's place is taken by a link to a folder with content of its own. Following it would
  // delete or overwrite files outside the skills folder.
  fs::create_directory_symlink(outside.path(), skills() / "weather");
  serve_zip("weather", {ArchiveEntry::file("SKILL.md", "new")});
  auto r = install_skill(registry.provider(), "weather", cli_fails);
  ASSERT_TRUE(r) << r.error();
  // The link itself is replaced by a real folder.
  EXPECT_FALSE(fs::is_symlink(skills() / "weather"));
  EXPECT_EQ(tree(skills() / "weather"), std::vector<std::string>{"SKILL.md"});
  // The link's target keeps exactly its one file, so nothing was deleted there and nothing was
  // unpacked into it.
  EXPECT_EQ(tree(outside.path()), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(fakes::slurp(outside / "keep.txt"), "mine");
  expect_no_leftovers();
}

// Whatever goes wrong with the download or the archive, the old skill stays as
// it was and nothing is written outside the skills folder.
TEST_F(SkillInstall, AFailedZipInstallKeepsTheOldSkill) {
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;  // served as a zip unless `raw` is set
    std::optional<HttpResponse> raw;
    // Only the start is compared, so a case may leave out details such as the parser's own words.
    std::string error;  // the start of the zip step's text
    // The cases below show the order: bytes downloaded, bytes unpacked, number of entries. Cases
    // that give none run with the defaults.
    ZipLimits limits = {};
  };
  // Twice the unpacked limit of 1024 bytes used below, while the download limit of that case is 1
  // MiB, so only the unpacked size can stop it.
  const std::string two_kib(2048, 'z');
  // A stored entry whose bytes no longer match its checksum.
  const fs::path stored = files / "stored.zip";
  // Stored means uncompressed, so the text stands in the file as written and can be found by a
  // plain search.
  fixtures::write_archive(stored, fixtures::ArchiveFormat::ZipStored,
                          {ArchiveEntry::file("SKILL.md", "payload of the skill")});
  std::string damaged = fakes::slurp(stored);
  // Changing one letter keeps the length and the zip's structure intact, so the archive opens and
  // only the checksum disagrees.
  damaged[damaged.find("payload")] = 'P';
  // Entry names are judged by where they lead: "a/../../evil" starts inside but climbs out, and
  // "C:/evil" is refused on Linux too. Any link is refused, even one that points to a file in the
  // same archive. Some archives start with a good SKILL.md, so an install that unpacked straight
  // into place would already have changed the old skill when it failed. Four empty files exceed
  // the limit of 3 entries without adding a byte.
  const std::vector<Case> cases = {
      {"not a zip", {}, HttpResponse::text(200, "<html>not found</html>"), "解析 zip 文件失败: "},
      {"server error", {}, HttpResponse::text(500, ""), "下载返回 HTTP 500 Internal Server Error"},
      {"cut off",
       {},
       [] {
         // 100 of 4096 bytes arrive, so the request is answered with 200 and fails while the body
         // is read.
         auto r = HttpResponse::text(200, std::string(4096, 'x'));
         r.drop_after = 100;
         return r;
       }(),
       "读取下载内容失败: "},
      {"damaged data",
       {},
       HttpResponse::text(200, damaged, "application/zip"),
       "解压 zip 失败: ZIP bad CRC"},
      {"dot-dot",
       {ArchiveEntry::file("SKILL.md", "x"), ArchiveEntry::file("../evil", "x")},
       std::nullopt,
       "解压 zip 失败: unsafe entry name: ../evil"},
      {"dot-dot inside",
       {ArchiveEntry::file("a/../../evil", "x")},
       std::nullopt,
       "解压 zip 失败: unsafe entry name"},
      {"absolute",
       {ArchiveEntry::file("/tmp/evil", "x")},
       std::nullopt,
       "解压 zip 失败: unsafe entry name"},
      {"drive",
       {ArchiveEntry::file("C:/evil", "x")},
       std::nullopt,
       "解压 zip 失败: unsafe entry name"},
      {"backslash", {ArchiveEntry::file("..\\evil", "x")}, std::nullopt, "解压 zip 失败: "},
      {"link out",
       {ArchiveEntry::symlink("l", "/etc"), ArchiveEntry::file("l/evil", "x")},
       std::nullopt,
       "解压 zip 失败: entry is a link: l"},
      {"link in",
       {ArchiveEntry::file("SKILL.md", "x"), ArchiveEntry::symlink("l", "SKILL.md")},
       std::nullopt,
       "解压 zip 失败: entry is a link: l"},
      {"too many entries",
       {ArchiveEntry::file("a", ""), ArchiveEntry::file("b", ""), ArchiveEntry::file("c", ""),
        ArchiveEntry::file("d", "")},
       std::nullopt,
       "解压 zip 失败: more than 3 entries",
       ZipLimits{1 << 20, 1 << 20, 3}},
      {"too many bytes",
       {ArchiveEntry::file("SKILL.md", two_kib)},
       std::nullopt,
       "解压 zip 失败: unpacked size exceeds the limit of 1024 bytes",
       ZipLimits{1 << 20, 1024, 100}},
      {"too big a download",
       {ArchiveEntry::file("SKILL.md", two_kib)},
       std::nullopt,
       "读取下载内容失败: 下载内容超过 64 字节",
       ZipLimits{64, 1 << 20, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same old skill, whatever the case before left behind.
    fs::remove_all(home.home() / ".tidewick");
    install_old_skill();
    if (c.raw) {
      registry.server.route("GET", "/api/v1/download", [raw = *c.raw](auto&) { return raw; });
    } else {
      serve_zip("weather", c.entries);
    }
    auto r = install_skill(registry.provider(), "weather", cli_fails, c.limits);
    ASSERT_FALSE(r);
    const std::string prefix = "CLI 安装失败: tool failed；zip 下载安装也失败: ";
    // Must be an ASSERT: substr below throws when the text is shorter than the prefix.
    ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
    EXPECT_EQ(r.error().substr(prefix.size()).rfind(c.error, 0), 0u) << r.error();
    EXPECT_EQ(tree(skills() / "weather"), (std::vector<std::string>{"SKILL.md", "old.txt"}));
    EXPECT_EQ(fakes::slurp(skills() / "weather" / "SKILL.md"), "old");
    // The whole skills folder is listed, so an extra file beside the skill would show, such as
    // "evil" from a name that climbs one level.
    EXPECT_EQ(tree(skills()),
              (std::vector<std::string>{"weather", "weather/SKILL.md", "weather/old.txt"}));
    // These look one and two levels above the skills folder, and then at the absolute name itself.
    EXPECT_FALSE(fs::exists(home.home() / ".tidewick" / "workspace" / "evil"));
    EXPECT_FALSE(fs::exists(home.home() / ".tidewick" / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/evil"));
    expect_no_leftovers();
  }
}

TEST_F(SkillInstall, AFailingWorkerEndsTheInstallWithoutFallback) {
  // The zip is there to be had, so the failure below is not for want of a fallback.
  serve_zip("weather", {ArchiveEntry::file("SKILL.md", "x")});
  // An error returned by the tool leads to the zip, but an exception thrown from it ends the
  // install with a text of its own. The request count of 0 shows that no download was tried.
  auto r = install_skill(
      registry.provider(), "weather",
      [](const std::string&) -> Result<std::string> { throw std::runtime_error("worker died"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CLI 执行线程异常: worker died");
  EXPECT_EQ(registry.server.request_count(), 0u);
}

}  // namespace
}  // namespace tw::commands::skills
