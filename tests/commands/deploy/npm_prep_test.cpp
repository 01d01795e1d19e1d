// npm install preparation: version and registry rules, the Node.js lookup,
// the anchor file and the exact npm command line.
#include "commands/deploy/npm_prep.h"

#include <gtest/gtest.h>

#include "platform/host/process.h"
#include "tests/commands/deploy/install_test_support.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using install_testing::slurp;
using install_testing::TimedApp;
using install_testing::write_text;

TEST(NpmVersionTest, Table) {
  struct Case {
    const char* input;
    const char* result;  // the pinned version, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"2026.1.15", "2026.1.15", true},
      {"  1.2.3\t\n", "1.2.3", true},
      {"1.2.3-beta.1+build_7", "1.2.3-beta.1+build_7", true},
      {"latest", "latest", true},
      {"", "缺少 Tidewick 版本号（标准布局安装需从 manifest 显式 pin 版本，拒绝安装 latest）",
       false},
      {" \u3000 ",
       "缺少 Tidewick 版本号（标准布局安装需从 manifest 显式 pin 版本，拒绝安装 latest）", false},
      {" 1.2 .3 ", "非法的 Tidewick 版本号: 1.2 .3", false},
      {"^1.2.3", "非法的 Tidewick 版本号: ^1.2.3", false},
      {"~1.2", "非法的 Tidewick 版本号: ~1.2", false},
      {"1.2.3/../x", "非法的 Tidewick 版本号: 1.2.3/../x", false},
      {"1.2.3;rm", "非法的 Tidewick 版本号: 1.2.3;rm", false},
      {"版本1", "非法的 Tidewick 版本号: 版本1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = validate_version(c.input);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(c.ok ? r.value() : r.error(), c.result);
  }
}

TEST(NpmRegistryTest, Table) {
  using V = RegistryVerdict;
  struct Case {
    std::string registry;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"https://registry.npmmirror.com/", V::Accepted},
      {"HTTPS://REGISTRY.NPMJS.ORG", V::Accepted},
      {"http://127.0.0.1:4873/", V::Accepted},
      {"http://127.8.9.10", V::Accepted},
      {"http://localhost:4873", V::Accepted},
      {"http://[::1]:4873/", V::Accepted},
      {"http://user@127.0.0.1:4873/", V::Accepted},
      {"http://registry.npmmirror.com/", V::Invalid},  // plain http off this machine
      {"http://127.0.0.1.evil.example/", V::Invalid},
      {"http://localhost.evil.example/", V::Invalid},
      {"http://127.0.0.1@evil.example/", V::Invalid},
      {"http://", V::Invalid},
      {"http:/", V::Invalid},
      {"ftp://registry.example", V::Invalid},
      {"registry.npmjs.org", V::Invalid},
      {"", V::Invalid},
      {"https://CDN.KZQTIDEWICK.COM/npm/", V::FileCdn},
      {"https://mirror.example/cdn.kzqtidewick.com/", V::FileCdn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registry);
    EXPECT_EQ(judge_registry(c.registry), c.verdict);
  }
}

// A Node.js folder in the Linux layout with npm beside it.
fs::path fake_node(const fs::path& root) {
  write_text(root / "bin" / "node", "#!/bin/sh\n");
  fs::permissions(root / "bin" / "node", fs::perms(0755));
  write_text(root / "lib" / "node_modules" / "npm" / "bin" / "npm-cli.js", "// npm\n");
  return root / "bin" / "node";
}

class PrepareTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  fs::path prefix = dir / "tools" / "tidewick";
  TimedApp app;
};

TEST_F(PrepareTest, BuildsTheExactCommandLine) {
  const fs::path node = fake_node(dir / "tools" / "node-v22");
  auto p = prepare_npm_install(app, prefix.string(), node.string(), " 2026.1.15 ",
                               std::string(" http://127.0.0.1:4873/ "));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->process.program, node.string());
  const std::vector<std::string> args = {
      (dir / "tools/node-v22/lib/node_modules/npm/bin/npm-cli.js").string(),
      "install",
      "tidewick@2026.1.15",
      "--prefix",
      prefix.string(),
      "--registry",
      "http://127.0.0.1:4873/",
      "--omit=dev",
      "--no-save",
      "--package-lock=false",
      "--legacy-peer-deps",
      "--no-audit",
      "--no-fund"};
  EXPECT_EQ(p->process.args, args);
  EXPECT_EQ(p->process.cwd, prefix);
  EXPECT_EQ(p->registry, "http://127.0.0.1:4873/");
  bool path_set = false;
  for (const auto& e : p->process.env)
    if (e.rfind("PATH=", 0) == 0)
      path_set = e.rfind("PATH=" + node.parent_path().string() + ":", 0) == 0;
  EXPECT_TRUE(path_set);
  EXPECT_EQ(app.log_lines(),
            std::vector<std::string>{"使用 P2-2 择优 registry: http://127.0.0.1:4873/"});

  // The anchor: exact bytes, written once, never replaced.
  const std::string anchor = slurp(prefix / "package.json");
  EXPECT_EQ(anchor.size(), 108u);
  EXPECT_EQ(anchor, anchor_package_json());
  EXPECT_EQ(json::Value::parse(anchor)["name"], "tidewick-runtime");

  // With an empty PATH of the program, the Node.js folder alone: never "dir:",
  // whose empty entry would search the working folder.
  TimedApp quiet;
  host::set_process_path("");
  auto alone =
      prepare_npm_install(quiet, prefix.string(), node.string(), "2026.1.15", std::nullopt);
  host::set_process_path(std::nullopt);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_NE(std::find(alone->process.env.begin(), alone->process.env.end(),
                      "PATH=" + node.parent_path().string()),
            alone->process.env.end());
}

// Node.js deployed by an earlier, interrupted run: this run names none, and
// the deployed one beside the prefix wins over the system's PATH.
TEST_F(PrepareTest, WithoutANamedNodeTheDeployedOneBesideThePrefixRuns) {
  const fs::path deployed = fake_node(dir / "tools" / "node-v22.24.0-linux-x64");
  const fs::path system = fake_node(dir / "system");
  host::set_process_path(system.parent_path().string());
  auto p = prepare_npm_install(app, prefix.string(), "", "2026.1.15", std::nullopt);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->process.program, deployed.string());
  EXPECT_EQ(app.log_lines()[1], "使用已部署的 Node.js: " + deployed.string());

  // Nothing deployed: the system's, as before.
  fs::remove_all(dir / "tools" / "node-v22.24.0-linux-x64");
  auto fallback = prepare_npm_install(app, prefix.string(), "", "2026.1.15", std::nullopt);
  host::set_process_path(std::nullopt);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->process.program, system.string());
}

TEST_F(PrepareTest, RegistryCredentialsStayOffTheCommandLine) {
  const fs::path node = fake_node(dir / "node");
  auto p = prepare_npm_install(app, prefix.string(), node.string(), "1.0.0",
                               std::string("https://ci:t0ken-s3cret@npm.corp.example/repo"));
  ASSERT_TRUE(p) << p.error();
  for (const auto& a : p->process.args)
    EXPECT_EQ(a.find("s3cret"), std::string::npos) << a;
  EXPECT_EQ(p->process.args[6], "https://npm.corp.example/repo/");
  EXPECT_EQ(p->registry, "https://npm.corp.example/repo/");
  EXPECT_EQ(slurp(prefix / ".npmrc"), "//npm.corp.example/repo/:_auth=Y2k6dDBrZW4tczNjcmV0\n");
  EXPECT_EQ(fakes::mode_of(prefix / ".npmrc"), 0600u);
  EXPECT_EQ(app.log_lines(),
            std::vector<std::string>{"使用 P2-2 择优 registry: https://***@npm.corp.example/repo"});

  // A credential that could not be written as one clean line is not used at all.
  for (const char* unclean :
       {"https://a:b@npm.corp.example/x\ny=1", "https://npm.corp.example/?token=a%0Aregistry=x"}) {
    TimedApp refused;
    auto q =
        prepare_npm_install(refused, prefix.string(), node.string(), "1.0.0", std::string(unclean));
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->registry, "https://registry.npmjs.org") << unclean;
  }
}

TEST_F(PrepareTest, ARegistryTokenInTheQueryStaysOffTheCommandLine) {
  const fs::path node = fake_node(dir / "node");
  auto p = prepare_npm_install(app, prefix.string(), node.string(), "1.0.0",
                               std::string("https://npm.corp.example/repo?token=npm_s3cret"));
  ASSERT_TRUE(p) << p.error();
  for (const auto& a : p->process.args)
    EXPECT_EQ(a.find("s3cret"), std::string::npos) << a;
  EXPECT_EQ(p->process.args[6], "https://npm.corp.example/repo/");
  EXPECT_EQ(p->registry, "https://npm.corp.example/repo/");
  EXPECT_EQ(slurp(prefix / ".npmrc"), "//npm.corp.example/repo/:_authToken=npm_s3cret\n");
  EXPECT_EQ(fakes::mode_of(prefix / ".npmrc"), 0600u);
  EXPECT_EQ(
      app.log_lines(),
      std::vector<std::string>{"使用 P2-2 择优 registry: https://npm.corp.example/repo?token=***"});
}

TEST_F(PrepareTest, RegistryFallbacksAreLogged) {
  const fs::path node = fake_node(dir / "node");
  struct Case {
    std::optional<std::string> registry;
    std::string line;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "使用默认官方 npm registry: https://registry.npmjs.org"},
      {"  ", "⚠️ registry 非法（），回退官方源: https://registry.npmjs.org"},
      {"http://mirror.example/",
       "⚠️ registry 非法（http://mirror.example/），回退官方源: "
       "https://registry.npmjs.org"},
      {"https://cdn.kzqtidewick.com/x",
       "⚠️ 拒绝自建 CDN registry（https://cdn.kzqtidewick.com/x），回退官方源: "
       "https://registry.npmjs.org"},
  };
  for (const auto& c : cases) {
    TimedApp fresh;
    auto p = prepare_npm_install(fresh, prefix.string(), node.string(), "1.0.0", c.registry);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->registry, "https://registry.npmjs.org");
    EXPECT_EQ(fresh.log_lines(), std::vector<std::string>{c.line});
  }
}

TEST_F(PrepareTest, RefusedVersionTouchesNothing) {
  auto p = prepare_npm_install(app, prefix.string(), "", "^1", std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_FALSE(fs::exists(prefix));
  EXPECT_TRUE(app.log_lines().empty());
}

TEST_F(PrepareTest, ExistingPackageJsonStaysAndMissingNpmFails) {
  write_text(prefix / "package.json", "{\"name\":\"mine\"}");
  write_text(dir / "bare" / "bin" / "node", "");  // no npm beside it
  auto p = prepare_npm_install(app, prefix.string(), (dir / "bare/bin/node").string(), "1.0.0",
                               std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "未找到 npm-cli.js（Node.js 安装不完整），无法执行 npm 安装");
  EXPECT_EQ(slurp(prefix / "package.json"), "{\"name\":\"mine\"}");
}

TEST_F(PrepareTest, MissingNodePathSearchesThePath) {
  const fs::path node = fake_node(dir / "sys");
  host::set_process_path((dir / "empty").string() + ":" + node.parent_path().string());
  auto p = prepare_npm_install(app, prefix.string(), "", "1.0.0", std::nullopt);
  host::set_process_path(std::nullopt);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->process.program, node.string());
  EXPECT_TRUE(app.logged("指定的 node 路径不存在: ，尝试系统 PATH..."));
  EXPECT_TRUE(app.logged("使用系统 Node.js: " + node.string()));

  host::set_process_path((dir / "empty").string());
  auto none =
      prepare_npm_install(app, prefix.string(), (dir / "gone").string(), "1.0.0", std::nullopt);
  host::set_process_path(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "未找到可用的 Node.js，无法执行 npm 安装");
}

}  // namespace
}  // namespace tw::commands::deploy
