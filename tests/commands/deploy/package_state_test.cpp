// node_modules inspection: package counts, the newest package, and the
// post-install diagnosis; plus the stderr tail npm failures are reported from.
#include "commands/deploy/package_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/deploy/npm_tail.h"
#include "tests/commands/deploy/install_test_support.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using install_testing::TimedApp;
using install_testing::write_text;

TEST(PackageCountTest, CountsPackagesAndScopedOnes) {
  fakes::TempDir dir;
  const fs::path nm = dir / "node_modules";
  EXPECT_EQ(count_installed_packages(nm).count, 0u);
  EXPECT_FALSE(count_installed_packages(nm).newest);

  fs::create_directories(nm / ".bin");
  write_text(nm / ".package-lock.json", "{}");
  EXPECT_EQ(count_installed_packages(nm).count, 0u);

  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* p : {"a", "b", "@scope/x", "@scope/y", "@scope/.cache"})
    fs::create_directories(nm / p);
  write_text(nm / "loose-file", "not a package");
  fs::last_write_time(nm / "a", base);
  fs::last_write_time(nm / "b", base);
  fs::last_write_time(nm / "@scope/x", base);
  fs::last_write_time(nm / "@scope/y", base + std::chrono::minutes(5));
  auto c = count_installed_packages(nm);
  EXPECT_EQ(c.count, 4u);
  EXPECT_EQ(c.newest, "@scope/y");
}

TEST(PackageCountTest, DiagnosisCountsAndNamesMissingPluginDeps) {
  fakes::TempDir dir;
  const fs::path nm = dir / "node_modules";
  fs::create_directories(nm / "@s" / "p");
  write_text(nm / "present" / "package.json", "{}");
  write_text(nm / "file-entry", "");
  nlohmann::json deps = nlohmann::json::object();
  for (int i = 0; i < 12; ++i)
    deps[fmt::format("missing{:02}", i)] = "1";
  deps["present"] = "1";
  write_text(dir / "dist/extensions/a/package.json", nlohmann::json{{"dependencies", deps}}.dump());
  write_text(dir / "dist/extensions/b/package.json", "{ not json");
  write_text(dir / "dist/extensions/c/package.json",
             R"({"optionalDependencies": {"present": "1"}})");

  TimedApp app;
  diagnose_npm_layout(app, dir.path(), "L");
  EXPECT_EQ(app.log_lines(),
            (std::vector<std::string>{
                "[诊断:L] node_modules 包数量: 2 顶层 + 1 scoped = 3 总计",
                "[诊断:L] bundled plugin deps: 1/13 存在",
                "[诊断:L] 缺失: missing00, missing01, missing02, missing03, missing04, missing05, "
                "missing06, missing07, missing08, missing09 ... 等共 12 个"}));

  TimedApp empty;
  diagnose_npm_layout(empty, dir / "nowhere", "L");
  EXPECT_EQ(empty.log_lines(),
            (std::vector<std::string>{
                "[诊断:L] node_modules 包数量: 0 顶层 + 0 scoped = 0 总计",
                "[诊断:L] 未发现 dist/extensions 目录，跳过 bundled plugin deps 检查"}));
}

TEST(OutputTailTest, KeepsFortyLinesAndSurvivesBadBytes) {
  OutputTail tail;
  LineSplitter split(tail);
  for (int i = 0; i < 45; ++i)
    split.feed(fmt::format("line {}\r\n", i));
  split.feed("bad \xff\xfe bytes\npartial");
  split.finish();
  auto lines = tail.copy();
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front(), "line 7");
  EXPECT_EQ(lines[38], "bad \uFFFD\uFFFD bytes");
  EXPECT_EQ(lines.back(), "partial");
  EXPECT_EQ(last_lines(lines, 2), "bad \uFFFD\uFFFD bytes\npartial");
  EXPECT_EQ(failure_line({"npm error x", "  ", ""}), "npm error x");
  EXPECT_EQ(failure_line({" ", ""}), "未知错误");
}

}  // namespace
}  // namespace tw::commands::deploy
