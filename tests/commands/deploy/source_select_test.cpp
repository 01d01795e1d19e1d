// Deploy-source selection: who wins, who is sampled at all, what reaches the
// reply and the deploy log, and how the `.npmrc` is rewritten.
#include "commands/deploy/source_select.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/deploy/npmrc.h"
#include "tests/commands/deploy/network_test_support.h"
#include "tests/fakes/files.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::deploy {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;
using namespace std::chrono_literals;

using fakes::slurp;

TEST(ChooseWinner, FastestSampleElseQuickestEarlierOnTies) {
  using Speeds = std::map<std::size_t, double>;
  struct Case {
    const char* name;
    std::vector<ProbeResult> probes;
    Speeds speeds;
    std::optional<std::size_t> winner;
  };
  const std::vector<Case> cases{
      {"single reachable with speed 0 wins", {{false, 0}, {true, 40}}, {{1, 0.0}}, 1},
      {"equal speeds: earlier wins over lower latency",
       {{true, 90}, {true, 10}},
       {{0, 500.0}, {1, 500.0}},
       0},
      {"higher speed beats lower latency", {{true, 10}, {true, 90}}, {{0, 100.0}, {1, 900.0}}, 1},
      {"no positive speed: lowest latency",
       {{true, 50}, {true, 20}, {true, 30}},
       {{1, 0.0}, {2, 0.0}},
       1},
      {"equal latencies: earlier", {{true, 20}, {true, 20}}, {{0, 0.0}, {1, 0.0}}, 0},
      {"unsampled source reads as speed 0", {{true, 5}, {true, 90}}, {{1, 10.0}}, 1},
      {"none reachable", {{false, 0}}, {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_winner(c.probes, c.speeds), c.winner) << c.name;
}

class SelectTest : public ::testing::Test {
 protected:
  // A source that answers after `delay` with a body of `bytes`.
  void serve(fakes::HttpServer& s, std::chrono::milliseconds delay, std::size_t bytes,
             int status = 200) {
    s.route("GET", "/pkg.tgz", [=](const HttpRequest& req) {
      EXPECT_EQ(req.header("User-Agent"), "npm/10.9.0 node/v22.14.0 win32 x64");
      EXPECT_EQ(req.header("Accept-Encoding"), "identity");
      auto r = HttpResponse::text(status, std::string(bytes, 'x'));
      r.delay = delay;
      return r;
    });
  }
  static DeploySourceCandidate candidate(std::string url, std::int64_t id,
                                         std::optional<std::string> sample = std::nullopt) {
    return DeploySourceCandidate{std::move(url), id, std::move(sample)};
  }
  std::size_t ranges(const fakes::HttpServer& s, std::string_view range) {
    std::size_t n = 0;
    for (const auto& r : s.requests())
      n += r.header("Range") == range;
    return n;
  }

  network_testing::NoProxy no_proxy;
  network_testing::LogApp app;
  fakes::TempDir dir;
};

TEST_F(SelectTest, ThirdByLatencyIsNeverSampledAndSampledSpeedDecides) {
  fakes::HttpServer slow_to_answer, quick_but_empty, second;
  serve(slow_to_answer, 600ms, 2 << 20);
  serve(quick_but_empty, 0ms, 0, 404);
  serve(second, 200ms, 2 << 20);
  auto r = select_best_deploy_source(
      app, "node",
      {candidate(" " + slow_to_answer.url("/") + " ", 1, slow_to_answer.url("/pkg.tgz")),
       candidate(quick_but_empty.url("/"), 2, quick_but_empty.url("/pkg.tgz")), candidate("  ", 9),
       candidate(second.url("/base"), 3, second.url("/pkg.tgz"))},
      std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->event_id, 3);
  EXPECT_EQ(r->url, second.url("/base"));
  EXPECT_EQ(r->sample_url, second.url("/pkg.tgz"));
  EXPECT_GT(r->speed_kbps, 0);
  EXPECT_EQ(r->npmrc_written, std::nullopt);
  ASSERT_EQ(r->probed.size(), 3u);                       // the blank candidate is dropped
  EXPECT_EQ(r->probed[0].url, slow_to_answer.url("/"));  // trimmed
  EXPECT_EQ(r->probed[0].speed_kbps, 0);
  EXPECT_TRUE(r->probed[1].reachable);  // a 404 still answers
  EXPECT_EQ(r->probed[1].speed_kbps, 0);

  EXPECT_EQ(ranges(slow_to_answer, "bytes=0-16777215"), 0u);
  EXPECT_EQ(ranges(slow_to_answer, "bytes=0-0"), 1u);
  EXPECT_EQ(ranges(quick_but_empty, "bytes=0-16777215"), 1u);
  EXPECT_EQ(ranges(second, "bytes=0-16777215"), 1u);

  const auto lines = app.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[源择优] 开始 node 择优，候选数: 4");
  EXPECT_EQ(lines[1].rfind("[源择优] 命中 node 源: url=" + second.url("/base") + ", latency=", 0),
            0u);
}

TEST_F(SelectTest, FailuresNameTheSourceType) {
  auto none = select_best_deploy_source(app, "node", {candidate(" \t", 1)}, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "没有可用的 node 部署源候选（含有效 URL 的候选为空）");
  auto dead = select_best_deploy_source(
      app, "npm",
      {candidate("http://127.0.0.1:1/a", 1), candidate("x", 2, " http://127.0.0.1:1/b ")},
      dir.path().string() + "/.npmrc");
  ASSERT_FALSE(dead.ok());
  EXPECT_EQ(dead.error(),
            "所有 npm 部署源候选均不可达（已尝试: http://127.0.0.1:1/a, http://127.0.0.1:1/b）");
  EXPECT_EQ(app.lines().size(), 2u);  // only the two start lines
  EXPECT_FALSE(std::filesystem::exists(dir / ".npmrc"));
}

TEST_F(SelectTest, NpmWinnerIsWrittenOnlyForTheExactSourceType) {
  fakes::HttpServer registry;
  serve(registry, 0ms, 4096);
  const std::string npmrc = (dir / "tools" / "tidewick" / ".npmrc").string();
  for (const char* type : {"NPM", "npm ", "npm"}) {
    auto r = select_best_deploy_source(
        app, type, {candidate(registry.url("/reg///"), 7, registry.url("/pkg.tgz"))}, npmrc);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->url, registry.url("/reg///"));
    EXPECT_EQ(r->npmrc_written.has_value(), std::string(type) == "npm") << type;
  }
  EXPECT_EQ(slurp(npmrc), "registry=" + registry.url("/reg") + "\n");
  EXPECT_EQ(app.lines().back(), "[源择优] 已写入 .npmrc: " + npmrc);

  auto refused = select_best_deploy_source(
      app, "npm", {candidate(registry.url("/"), 7, registry.url("/pkg.tgz"))},
      (dir / "a" / ".." / ".npmrc").string());
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->npmrc_written, std::nullopt);
  EXPECT_EQ(app.lines().back(),
            "[源择优] ⚠️ 写入 .npmrc 失败: .npmrc 路径非法（含相对穿越）: " +
                (dir / "a" / ".." / ".npmrc").string());
}

TEST_F(SelectTest, CandidatesDecodeFromObjectsOrArrays) {
  struct Case {
    json::Value arg;
    std::string error;  // empty: decodes
  };
  const std::vector<Case> cases{
      {{{"url", "u"}, {"eventId", -5}, {"sampleUrl", nullptr}, {"extra", 1}}, ""},
      {json::Value::array({"u", 5}), ""},
      {json::Value::array({"u", 5, "s"}), ""},
      {{{"eventId", 1}}, "missing field `url`"},
      {{{"url", "u"}}, "missing field `eventId`"},
      {{{"url", 5}, {"eventId", 1}}, "invalid type: integer `5`, expected a string"},
      {{{"url", "u"}, {"eventId", 1.5}}, "invalid type: floating point `1.5`, expected i64"},
      {{{"url", "u"}, {"eventId", 1}, {"sampleUrl", 3}},
       "invalid type: integer `3`, expected a string"},
      // A wrong type comes before a missing field, in the record's order.
      {{{"eventId", "1"}}, "invalid type: string \"1\", expected i64"},
      {{{"url", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"url", "u"}, {"sampleUrl", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"url", 5}, {"eventId", "1"}}, "invalid type: integer `5`, expected a string"},
      {json::Value::array({"u"}),
       "invalid length 1, expected struct DeploySourceCandidate with 3 elements"},
      {"u", "invalid type: string \"u\", expected struct DeploySourceCandidate"},
  };
  for (const auto& c : cases) {
    auto r = DeploySourceCandidate::from_arg(c.arg);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.arg.dump();
  }
}

class NpmrcTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  std::string path = (dir / ".npmrc").string();
  void write(std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
};

TEST_F(NpmrcTest, OnlyTopLevelRegistryLinesAreReplaced) {
  write(
      "; comment\r\nregistry=https://old/\r\n  registry = https://spaced/\r\n"
      "@corp:registry=https://corp/\r\n//corp/:_authToken=secret\r\n\r\nRegistry=https://Other/\r\n"
      "\tregistry=https://tab/");
  ASSERT_TRUE(deploy::write_npmrc_registry(path, "https://new.example/npm/").ok());
  EXPECT_EQ(slurp(path),
            "; comment\n@corp:registry=https://corp/\n//corp/:_authToken=secret\n\n"
            "Registry=https://Other/\nregistry=https://new.example/npm\n");
}

TEST_F(NpmrcTest, RefusesWhatCouldInjectSettingsAndKeepsTheFile) {
  write("always-auth=true\n");
  for (const char* url :
       {"https://x/\nignore-scripts=false", "https://x/\r//evil/:_authToken=t", "https://x/ a",
        "file:///etc/passwd", "https://", "registry", "https://x/\xC2\x85y"}) {
    auto r = deploy::write_npmrc_registry(path, url);
    EXPECT_FALSE(r.ok()) << url;
  }
  EXPECT_EQ(slurp(path), "always-auth=true\n");
  write("\xFF\xFE");
  auto bad = deploy::write_npmrc_registry(path, "https://x/");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("读取现有 .npmrc 失败: ", 0), 0u);
  write("");
  EXPECT_TRUE(deploy::write_npmrc_registry(path, "HTTP://Mirror.example").ok());
}

TEST_F(NpmrcTest, RegistryCredentialsMoveIntoAPrivateSetting) {
  struct Case {
    std::string url, plain, key, value;
  };
  for (const Case& c : {
           Case{"https://bob:s%40cret@reg.example/npm", "https://reg.example/npm/",
                "//reg.example/npm/:_auth", "Ym9iOnNAY3JldA=="},  // "bob:s@cret"
           Case{"http://tok@127.0.0.1:4873/", "http://127.0.0.1:4873/", "//127.0.0.1:4873/:_auth",
                "dG9rOg=="},  // "tok:"
       }) {
    auto split = deploy::split_registry_credentials(c.url);
    ASSERT_TRUE(split) << c.url;
    EXPECT_EQ(split->url, c.plain);
    ASSERT_EQ(split->settings.size(), 1u) << c.url;
    EXPECT_EQ(split->settings[0].key, c.key);
    EXPECT_EQ(split->settings[0].value, c.value);
  }
  EXPECT_FALSE(deploy::split_registry_credentials("https://reg.example/a@b"));
  EXPECT_FALSE(deploy::split_registry_credentials("https://reg.example/npm/?a=1&token="));

  // A token in the query moves too; the other parameters stay.
  auto token = deploy::split_registry_credentials(
      "https://ci:pw@reg.example/npm?a=1&token=npm%2Babc&_auth=QQ==&b=2");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->url, "https://reg.example/npm/?a=1&b=2");
  ASSERT_EQ(token->settings.size(), 3u);
  EXPECT_EQ(token->settings[0].key, "//reg.example/npm/:_auth");
  EXPECT_EQ(token->settings[0].value, "Y2k6cHc=");  // "ci:pw"
  EXPECT_EQ(token->settings[1].key, "//reg.example/npm/:_authToken");
  EXPECT_EQ(token->settings[1].value, "npm+abc");
  EXPECT_EQ(token->settings[2].key, "//reg.example/npm/:_auth");
  EXPECT_EQ(token->settings[2].value, "QQ==");
  EXPECT_FALSE(deploy::is_writable_setting({"//r/:_authToken", "a\nregistry=https://evil/"}));
  EXPECT_FALSE(deploy::write_npmrc_setting(path, "//r/:_authToken", "a\nb=c").ok());

  write("registry=https://reg.example/npm\n//reg.example/npm/:_auth = old\n//other/:_auth=x\n");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ASSERT_TRUE(deploy::write_npmrc_setting(path, "//reg.example/npm/:_auth", "bmV3").ok());
  EXPECT_EQ(slurp(path),
            "registry=https://reg.example/npm\n//other/:_auth=x\n//reg.example/npm/:_auth=bmV3\n");
  EXPECT_EQ(fakes::mode_of(path), 0600u);
}

}  // namespace
}  // namespace tw::commands::deploy
