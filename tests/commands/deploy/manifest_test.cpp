// The manifest reader's answers and error texts, and the two commands that
// fetch without writing a file.
#include "commands/deploy/manifest.h"

#include <gtest/gtest.h>

#include "tests/commands/deploy/network_test_support.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"

namespace tw::commands::deploy {
namespace {

using fakes::HttpRequest;
using fakes::HttpResponse;

// The size goes in without quotes, so a caller can pass any JSON token. The text before it is 82
// characters long, so the value starts in column 83 and "1.0" ends in column 85, where its error
// is reported.
std::string with_size(std::string_view size) {
  return R"({"cdn_base_url":"x","node":{"version":"1","packages":{"win-x64":{"url":"u","size":)" +
         std::string(size) + R"(,"sha256":"s"}}}})";
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(ParseManifest, ErrorsNameTheFirstProblemAndWhereReadingStopped) {
  // Texts are compared whole, position included. Columns count from 1 and mostly point at the last
  // character read: in "{}" the closing brace is column 2. A missing field is found before the
  // rest of the text is looked at, so "{} x" names the field and not the trailing "x". The array
  // form wants its elements in the order updated_at, cdn_base_url, node, tidewick_with_deps, with
  // null for those left out.
  const std::vector<ErrorCase> cases{
      {"{}", "missing field `cdn_base_url` at line 1 column 2"},
      {"{\n  \"updated_at\": \"now\"\n}", "missing field `cdn_base_url` at line 3 column 1"},
      {R"({"cdn_base_url":"x","node":{"version":"1"}})",
       "missing field `packages` at line 1 column 42"},
      {R"({"cdn_base_url":null})", "invalid type: null, expected a string at line 1 column 20"},
      {with_size("1.0"), "invalid type: floating point `1.0`, expected u64 at line 1 column 85"},
      {with_size("1e3"), "invalid type: floating point `1000.0`, expected u64 at line 1 column 85"},
      {with_size("\"123\""), "invalid type: string \"123\", expected u64 at line 1 column 87"},
      {with_size("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 84"},
      {R"({"cdn_base_url":"x","node":{"version":"1","packages":[]}})",
       "invalid type: sequence, expected a map at line 1 column 54"},
      {R"({"cdn_base_url":"x","cdn_base_url":"x"})",
       "duplicate field `cdn_base_url` at line 1 column 34"},
      {R"({"cdn_base_url":"x"} x)", "trailing characters at line 1 column 22"},
      {"{} x", "missing field `cdn_base_url` at line 1 column 2"},
      {R"("str")", "invalid type: string \"str\", expected struct Manifest at line 1 column 5"},
      {"true", "invalid type: boolean `true`, expected struct Manifest at line 1 column 4"},
      {R"([null,"x",null])",
       "invalid length 3, expected struct Manifest with 4 elements at line 1 column 15"},
      {R"([null,"x",null,null,1])", "trailing characters at line 1 column 21"},
      {R"({"cdn_base_url":"x","node":["1"]})",
       "invalid length 1, expected struct ComponentManifest with 2 elements at line 1 column 32"},
      {"\xEF\xBB\xBF{\"cdn_base_url\":\"x\"}", "expected value at line 1 column 1"},
      {R"({"cdn_base_url":"x")", "EOF while parsing an object at line 1 column 19"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(ParseManifest, AcceptsOptionalsExtrasAndTheArrayForm) {
  // A component may be absent or null with the same result. Names are case-sensitive, so "Node" is
  // an unknown field and its contents are skipped unchecked; blanks and line ends after the value
  // are fine.
  for (const char* text :
       {R"({"cdn_base_url":"x"})", R"({"cdn_base_url":"x","node":null,"tidewick_with_deps":null})",
        R"({"schema":2,"Node":{"anything":[1,{"a":null}]},"cdn_base_url":"x"} )"
        "\n\t\r\n",
        R"([null,"x",null,null])"}) {
    auto r = parse_manifest(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(r->cdn_base_url, "x");
    EXPECT_FALSE(r->node.has_value());
    EXPECT_FALSE(r->tidewick_with_deps.has_value());
  }
}

TEST(ParseManifest, ReadsComponentsAndKeepsTheLaterPlatformEntry) {
  // Components and packages can be arrays too: [version, packages] and [url, size, sha256]. A
  // platform named twice keeps its later entry, as packages is a map, while a repeated field of
  // the manifest itself is an error.
  auto r = parse_manifest(R"({
    "updated_at": "2025-01-01", "cdn_base_url": "https://cdn/",
    "node": {"version": "", "packages": {}},
    "tidewick_with_deps": ["1.2.3", {
      "win-x64": {"url": "a", "size": 1, "sha256": "old", "extra": true},
      "win-x64": ["b", 18446744073709551615, "new"],
      "linux-x64": {"url": "", "size": 0, "sha256": ""}}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->updated_at, "2025-01-01");
  ASSERT_TRUE(r->node);
  // Present but empty is not the same as absent: node has a value here, with no version text and
  // no packages.
  EXPECT_EQ(r->node->version, "");
  EXPECT_TRUE(r->node->packages.empty());
  ASSERT_TRUE(r->tidewick_with_deps);
  const auto& win = r->tidewick_with_deps->packages.at("win-x64");
  EXPECT_EQ(win.url, "b");
  // The largest 64-bit unsigned number, 2^64 - 1. A reader that went through a double would round
  // it up to 2^64 and lose the value.
  EXPECT_EQ(win.size, 18446744073709551615ull);
  EXPECT_EQ(win.sha256, "new");
  EXPECT_EQ(r->tidewick_with_deps->packages.at("linux-x64").size, 0u);
}

class FetchTest : public ::testing::Test {
 protected:
  // Runs a command to its answer on the calling thread.
  fakes::RecordingResponder::Answer call(std::string name, json::Value args) {
    auto [inv, responder] = fakes::make_call(std::move(name), std::move(args));
    // These commands are given no Runtime, unlike the download command in its dispatch test, so
    // one that starts to need it would have to get one here.
    cmd::Context ctx{&app, nullptr, nullptr};
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions.
    EXPECT_TRUE(table.dispatch(std::move(inv), ctx));
    return responder->wait();
  }
  void SetUp() override { register_manifest_commands(table); }

  network_testing::NoProxy no_proxy;
  network_testing::LogApp app;
  cmd::CommandTable table;
  fakes::HttpServer server;
};

TEST_F(FetchTest, ManifestTextIsRepliedUnparsedAndDecodedByItsCharset) {
  server.route("GET", "/m.json", [](const HttpRequest& req) {
    EXPECT_EQ(req.header("User-Agent"), "npm/10.9.0 node/v22.14.0 win32 x64");
    // Byte E9 is "é" in ISO-8859-1 and becomes C3 A9 in UTF-8. The body is not JSON at all, which
    // shows that this command passes the text on without parsing it.
    return HttpResponse::text(200, "not json \xE9", "text/plain; charset=ISO-8859-1");
  });
  server.route("GET", "/bad-utf8", [](const HttpRequest&) {
    return HttpResponse::text(200, "a\xFF", "application/json");
  });
  auto a = call("fetch_cdn_manifest", {{"url", server.url("/m.json")}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(json::Value::parse(a.json), "not json \xC3\xA9");
  auto b = call("fetch_cdn_manifest", {{"url", server.url("/bad-utf8")}});
  // FF never occurs in UTF-8; it is replaced by U+FFFD, the bytes EF BF BD, and the command does
  // not fail.
  EXPECT_EQ(json::Value::parse(b.json), "a\xEF\xBF\xBD");
}

TEST_F(FetchTest, ManifestFailuresUseTheirPrefixes) {
  auto missing = call("fetch_cdn_manifest", {{"url", server.url("/nothing")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(json::Value::parse(missing.json), "HTTP 404 Not Found");
  server.route("GET", "/cut", [](const HttpRequest&) {
    auto r = HttpResponse::text(200, std::string(100000, 'x'));
    // The head with status 200 gets through and the break comes 10 bytes into the body, so the
    // error is about reading the response and not about the request.
    r.drop_after = 10;
    return r;
  });
  auto cut = call("fetch_cdn_manifest", {{"url", server.url("/cut")}});
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(json::Value::parse(cut.json).get<std::string>().rfind("Failed to read response: ", 0),
            0u);
  auto refused = call("fetch_cdn_manifest", {{"url", "http://127.0.0.1:1/m.json"}});
  EXPECT_EQ(json::Value::parse(refused.json).get<std::string>().rfind("Request failed: ", 0), 0u);
}

TEST_F(FetchTest, ManifestOver16MiBIsRefused) {
  // 16,777,216 bytes, and the limit itself still passes: only one byte more is refused. Being
  // constexpr, it can be used in the handlers without a capture.
  constexpr std::size_t kLimit = 16 * 1024 * 1024;
  server.route("GET", "/huge", [](const HttpRequest&) {
    return HttpResponse::json(200, std::string(kLimit + 1, ' '));
  });
  server.route("GET", "/full", [](const HttpRequest&) {
    return HttpResponse::json(200, std::string(kLimit, ' '));
  });
  auto huge = call("fetch_cdn_manifest", {{"url", server.url("/huge")}});
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(json::Value::parse(huge.json),
            "Failed to read response: response body is larger than 16 MiB");
  auto full = call("fetch_cdn_manifest", {{"url", server.url("/full")}});
  EXPECT_TRUE(full.ok);
  EXPECT_EQ(json::Value::parse(full.json).get<std::string>().size(), kLimit);
}

TEST_F(FetchTest, NoSaveCountsTheBodyAndStopsAtItsLimit) {
  server.route("GET", "/blob", [](const HttpRequest& req) {
    EXPECT_EQ(req.header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
    return HttpResponse::text(200, std::string(3 * 1024 * 1024, 'x'));
  });
  server.route("GET", "/empty", [](const HttpRequest&) { return HttpResponse::text(200, ""); });
  // No maxDurationSecs here and null in the next call: both let the body run to its end. With 0
  // the time is up after the first chunk, which still counts as success.
  auto whole = call("download_no_save", {{"url", server.url("/blob")}, {"step", 3}});
  EXPECT_TRUE(whole.ok);
  EXPECT_EQ(whole.json, "null");
  auto empty = call("download_no_save",
                    {{"url", server.url("/empty")}, {"step", 3}, {"maxDurationSecs", nullptr}});
  EXPECT_TRUE(empty.ok);
  auto first_chunk =
      call("download_no_save", {{"url", server.url("/blob")}, {"step", 3}, {"maxDurationSecs", 0}});
  EXPECT_TRUE(first_chunk.ok);

  auto logs = app.logs();
  // One completion line for each call, in call order, the one stopped early included.
  ASSERT_EQ(logs.size(), 3u);
  // 3 * 1024 * 1024 bytes are reported as 3.00, so a MB is 1,048,576 bytes here; with a million it
  // would read 3.15.
  EXPECT_EQ(logs[0]["line"], "下载完成（不落盘），共 3.00 MB");
  EXPECT_EQ(logs[0]["i18n_key"], "network.download_complete_mem");
  // The size is passed on as finished text with two decimals, not as a number.
  EXPECT_EQ(logs[0]["i18n_params"], (json::Value{{"size_mb", "3.00"}}));
  EXPECT_EQ(logs[1]["line"], "下载完成（不落盘），共 0.00 MB");
  // Only the first chunk was counted: less than the whole body.
  EXPECT_NE(logs[2]["line"], logs[0]["line"]);
  for (const auto& p : app.payloads("deploy:progress"))
    EXPECT_EQ(p["step"], 3);
}

TEST_F(FetchTest, NoSaveFailures) {
  auto status = call("download_no_save", {{"url", server.url("/none")}, {"step", 1}});
  // The wording differs from fetch_cdn_manifest, which answers "HTTP 404 Not Found" to the same
  // status; the two must not be merged without changing one of them.
  EXPECT_EQ(json::Value::parse(status.json), "HTTP error: 404 Not Found");
  auto refused = call("download_no_save", {{"url", "http://127.0.0.1:1/x"}, {"step", 1}});
  EXPECT_EQ(json::Value::parse(refused.json).get<std::string>().rfind("Connection failed: ", 0),
            0u);
  // The completion line belongs to success only: neither failure may log anything.
  EXPECT_TRUE(app.logs().empty());
}

}  // namespace
}  // namespace tw::commands::deploy
