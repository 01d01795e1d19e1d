// The install half for real: a Node.js archive from a fake CDN, unpacked, and
// the platform package installed by that Node.js's npm from a local registry.
#include "commands/deploy/npm.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <thread>

#include "commands/deploy/download.h"
#include "commands/deploy/node.h"
#include "commands/tidewick_sdk/discovery.h"
#include "tests/commands/deploy/install_test_support.h"
#include "tests/fakes/elements.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/missing_tool.h"
#include "tests/fakes/npm_registry.h"
#include "tests/fakes/process_state.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fixtures/node_archive.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using install_testing::slurp;
using install_testing::TimedApp;
using install_testing::write_text;

fs::path fixture_package() {
  return fs::path(TW_SOURCE_DIR) / "tests/fixtures/tidewick";
}

std::optional<fixtures::NodeSource> any_node() {
  if (auto n = fixtures::node22_source()) return n;
  return fixtures::machine_node_source();
}

std::vector<std::string> stages(const TimedApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events(kNpmProgressEvent))
    out.push_back(e.payload["stage"]);
  return out;
}

class NpmInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto source = any_node();
    if (!source) TW_MISSING_TOOL("Node.js with npm");
    archive = fixtures::node_archive(*source);
    registry.publish("tidewick", "2026.1.15", fixture_package());
    registry.publish("tidewick", "2026.2.1", fixture_package());
    write_text(home / ".tidewick" / "install_config.json",
               json::Value{{"install_path", install.string()}}.dump());
    fs::create_directories(tools);
    reset_npm_install_cancel();
  }

  // Unpacks the cached archive into the tools folder; the Node.js binary.
  std::string unpack_node() {
    auto r = deploy::extract_node_archive(app, archive.string(), tools.string());
    EXPECT_TRUE(r && r->success) << (r ? r->path : r.error());
    return r ? r->path : std::string();
  }

  fakes::TempDir dir;
  fs::path home = dir / "home";
  fs::path install = dir / "inst";
  fs::path tools = install / "tools";
  fs::path prefix = tools / "tidewick";
  fakes::EnvGuard home_guard{"HOME", home.string()};
  fakes::NpmRegistry registry;
  fs::path archive;
  TimedApp app;
};

TEST_F(NpmInstallTest, DownloadUnpackAndInstallEndToEnd) {
  fakes::HttpServer cdn;
  cdn.route("GET", "/node.tar.gz",
            [&](const fakes::HttpRequest&) { return fakes::HttpResponse::from_file(archive); });
  auto digest = deploy::sha256_file(archive.string(), "");
  ASSERT_TRUE(digest);
  const fs::path downloaded = install / "downloads" / archive.filename();
  deploy::reset_file_download_cancel();
  auto fetched = deploy::download_with_progress(app, cdn.url("/node.tar.gz"), downloaded.string(),
                                                *digest->local_hash, 2);
  ASSERT_TRUE(fetched) << fetched.error();

  auto node = deploy::extract_node_archive(app, downloaded.string(), tools.string());
  ASSERT_TRUE(node && node->success) << (node ? node->path : node.error());
  EXPECT_EQ(sdk::find_deployed_node_dir(), fs::path(node->path).parent_path());

  auto result =
      npm_install_cancellable(app, prefix.string(), node->path, "2026.2.1", registry.url());
  ASSERT_TRUE(result) << result.error() << "\n" << testing::PrintToString(app.log_lines());
  const fs::path entry = prefix / "node_modules" / "tidewick" / "tidewick.mjs";
  EXPECT_EQ(result->path, entry.string());
  EXPECT_EQ(sdk::find_cli_entry(), entry);
  auto installed = json::Value::parse(slurp(prefix / "node_modules/tidewick/package.json"));
  EXPECT_EQ(installed["version"], "2026.2.1");  // the pinned version, not the latest

  auto seen = stages(app);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "resolving");
  EXPECT_EQ(seen.back(), "done");
  EXPECT_TRUE(
      app.logged("正在通过 npm 安装 tidewick@2026.2.1（registry=" + registry.url() + "）..."));
  EXPECT_TRUE(app.logged("Tidewick CLI 安装完成: " + entry.string()));
  EXPECT_EQ(fakes::last_of(app.log_lines())
                .rfind("⏱️ [Tidewick npm 安装(可取消)] 总耗时: ", 0),
            0u);
}

TEST_F(NpmInstallTest, RegistryCredentialsReachNpmThroughItsConfigurationFile) {
  const std::string node = unpack_node();
  const std::string plain = registry.url();  // http://127.0.0.1:<port>/
  const std::string with_user = "http://ci:pa%40ss@" + plain.substr(std::string("http://").size());
  auto r = npm_install_plain(app, prefix.string(), node, "2026.1.15", with_user);
  ASSERT_TRUE(r) << r.error() << "\n" << testing::PrintToString(app.log_lines());
  int packument_requests = 0;
  for (const auto& q : registry.server().requests()) {
    if (q.path != "/tidewick") continue;
    ++packument_requests;
    EXPECT_EQ(q.header("Authorization"), "Basic Y2k6cGFAc3M=");  // "ci:pa@ss"
  }
  EXPECT_GT(packument_requests, 0);
  for (const auto& line : app.log_lines())
    EXPECT_EQ(line.find("pa%40ss"), std::string::npos) << line;
}

TEST_F(NpmInstallTest, PlainRunAndFailureText) {
  const std::string node = unpack_node();
  auto plain = npm_install_plain(app, prefix.string(), node, "2026.1.15", registry.url());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(fs::exists(plain->path));

  TimedApp failing;
  auto missing =
      npm_install_cancellable(failing, (tools / "other").string(), node, "9.9.9", registry.url());
  ASSERT_FALSE(missing);
  const std::string prefix_text =
      "Tidewick npm 安装失败（registry=" + registry.url() + "，不回退自建 CDN）: ";
  EXPECT_EQ(missing.error().rfind(prefix_text, 0), 0u) << missing.error();
  EXPECT_GT(missing.error().size(), prefix_text.size());
  EXPECT_TRUE(failing.logged("npm install 失败 (exit="));
  EXPECT_EQ(fakes::last_of(stages(failing)), "failed");
}

TEST_F(NpmInstallTest, CancelKillsNpmWithItsLifecycleScripts) {
  // A package whose install script starts a child, and a grandchild that
  // leaves for a session of its own, and never ends.
  fakes::TempDir pkg;
  fs::copy(fixture_package(), pkg.path(), fs::copy_options::recursive);
  write_text(pkg / "hang.cjs",
             "const fs = require('fs');\n"
             "const { spawn } = require('child_process');\n"
             "const forever = ['-e', 'setInterval(() => {}, 1000)'];\n"
             "const c = spawn(process.execPath, forever, { stdio: 'ignore' });\n"
             "const d = spawn(process.execPath, forever, { stdio: 'ignore', detached: true });\n"
             "d.unref();\n"
             "fs.writeFileSync(process.env.INIT_CWD + '/hang.pids.tmp',\n"
             "                 process.pid + ' ' + c.pid + ' ' + d.pid);\n"
             "fs.renameSync(process.env.INIT_CWD + '/hang.pids.tmp',\n"
             "              process.env.INIT_CWD + '/hang.pids');\n"
             "setInterval(() => {}, 1000);\n");
  registry.publish("tidewick", "3.0.0-hang", pkg.path(),
                   {{"scripts", {{"postinstall", "node hang.cjs"}}}});
  const std::string node = unpack_node();

  cancel_npm_install();  // a request before the run is dropped by its start
  app.on_event = [&](const TimedApp::Event& e) {
    if (e.name == kNpmProgressEvent && fs::exists(prefix / "hang.pids")) cancel_npm_install();
  };
  auto result = npm_install_cancellable(app, prefix.string(), node, "3.0.0-hang", registry.url());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_FALSE(fs::exists(prefix / "node_modules"));
  EXPECT_TRUE(fs::exists(prefix / "package.json"));
  EXPECT_EQ(fakes::last_of(stages(app)), "cancelled");
  EXPECT_EQ(fakes::last_of(app.log_lines()), "已取消 npm 依赖安装（已清理半成品）");

  std::istringstream pids(slurp(prefix / "hang.pids"));
  int script = 0, child = 0, detached = 0;
  pids >> script >> child >> detached;
  ASSERT_GT(script, 0);
  ASSERT_GT(child, 0);
  ASSERT_GT(detached, 0);
  for (int pid : {script, child, detached}) {
    EXPECT_TRUE(fakes::ends_soon(pid)) << pid;
    if (!fakes::process_ended(pid)) ::kill(pid, SIGKILL);
  }
}

TEST_F(NpmInstallTest, TheRunEndsWhenNpmExitsThoughALeftoverHoldsItsOutput) {
  // Scripts run on npm's own output (a setting users may have), and the
  // install script leaves a process behind that keeps it open.
  fakes::EnvGuard foreground("npm_config_foreground_scripts", "true");
  fakes::TempDir pkg;
  fs::copy(fixture_package(), pkg.path(), fs::copy_options::recursive);
  write_text(pkg / "leave.cjs",
             "const { spawn } = require('child_process');\n"
             "const c = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'],\n"
             "                { stdio: 'inherit', detached: true });\n"
             "c.unref();\n"
             "require('fs').writeFileSync(process.env.INIT_CWD + '/leave.pid', String(c.pid));\n");
  registry.publish("tidewick", "3.0.0-leave", pkg.path(),
                   {{"scripts", {{"postinstall", "node leave.cjs"}}}});
  const std::string node = unpack_node();

  // Without an end the run would report "finalizing" for ever: bounded here.
  const auto started = std::chrono::steady_clock::now();
  app.on_event = [&](const TimedApp::Event& e) {
    if (e.at - started > std::chrono::seconds(120)) cancel_npm_install();
  };
  auto result = npm_install_cancellable(app, prefix.string(), node, "3.0.0-leave", registry.url());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::exists(result->path));
  EXPECT_EQ(fakes::last_of(stages(app)), "done");
  const int leftover = std::stoi(slurp(prefix / "leave.pid"));
  EXPECT_TRUE(fakes::ends_soon(leftover)) << "the leftover outlived the run";
  if (!fakes::process_ended(leftover)) ::kill(leftover, SIGKILL);
}

}  // namespace
}  // namespace tw::commands::deploy
