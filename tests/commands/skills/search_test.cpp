// The skill list command against a fake registry: search or browse by the
// text, what each request carries, the fallback when the backend fails, and
// the errors of a search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "tests/commands/skills/skills_test_support.h"

namespace tw::commands::skills {
namespace {

using testing::FakeRegistry;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LogCapture;
using testing::retry_lines;
using testing::SkillCommands;

// The three pages carry different slugs, so the first slug of an answer tells which route produced
// it.
constexpr const char* kSearchPage =
    R"({"results":[{"slug":"found","displayName":"Found","score":12.5}],"nextCursor":"n2"})";
constexpr const char* kFallbackPage = R"({"results":[{"slug":"fallback"}]})";
// This page gives a cursor although `hasMore` is false, a combination in which the cursor must be
// dropped.
constexpr const char* kBrowsePage =
    R"({"status":"success","value":{"page":[{"skill":{"slug":"browsed"}}],)"
    R"("hasMore":false,"nextCursor":"ignored"}})";

// Gives "" for a page without results, so a wrong answer shows up as a failed comparison instead
// of an access to a missing element.
std::string first_slug(const std::string& answer_json) {
  auto j = json::Value::parse(answer_json);
  return j["results"].empty() ? std::string() : j["results"][0]["slug"].get<std::string>();
}

// Text made only of white space, including the ideographic space U+3000, means browse. Any other
// text is searched for exactly as typed: " ai " keeps its spaces and is sent as %20ai%20. The
// limit is 24 unless given, and 0 is kept as a real value.
TEST(SkillSearch, TheTextDecidesBetweenSearchAndBrowse) {
  struct Case {
    json::Value args;
    std::string slug;                        // of the answer's first result
    std::string rest_query;                  // the REST search's query string; "" when none is sent
    std::optional<std::string> browse_args;  // the browse body's argument object
  };
  // Query values are percent-encoded byte by byte in UTF-8, so the two Chinese characters become
  // six escapes, a space is %20 and a slash is %2F. Options given with a search do not reach its
  // query string, while a browse sends them in its argument object. Null options act like none.
  const std::vector<Case> cases = {
      {{{"query", " ai "}}, "found", "q=%20ai%20&limit=24", std::nullopt},
      {{{"query", "ai"}, {"limit", 0}, {"cursor", "c/1 2"}},
       "found",
       "q=ai&limit=0&cursor=c%2F1%202",
       std::nullopt},
      {{{"query", "技能"}, {"options", {{"sort", "stars"}}}},
       "found",
       "q=%E6%8A%80%E8%83%BD&limit=24",
       std::nullopt},
      {{{"query", ""}},
       "browsed",
       "",
       R"({"dir":"desc","highlightedOnly":false,"nonSuspiciousOnly":false,"numItems":24,)"
       R"("sort":"downloads"})"},
      {{{"query", " \t\u3000"}, {"limit", 5}, {"cursor", "abc"}, {"options", nullptr}},
       "browsed",
       "",
       R"({"cursor":"abc","dir":"desc","highlightedOnly":false,"nonSuspiciousOnly":false,)"
       R"("numItems":5,"sort":"downloads"})"},
      {{{"query", ""},
        {"options",
         {{"sort", "updatedAt"}, {"highlightedOnly", true}, {"nonSuspiciousOnly", true}}}},
       "browsed",
       "",
       R"({"dir":"desc","highlightedOnly":true,"nonSuspiciousOnly":true,"numItems":24,)"
       R"("sort":"updatedAt"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_text(c.args));
    // Each case gets a new registry, so the requests counted below belong to that case alone.
    FakeRegistry registry;
    registry.server.route("GET", "/api/v1/search",
                          [](auto&) { return HttpResponse::json(200, kSearchPage); });
    // Both routes answer in every case, so a wrong choice is seen in the slug and the request
    // counts rather than hidden behind a failed request.
    registry.server.route("POST", "/api/query",
                          [](auto&) { return HttpResponse::json(200, kBrowsePage); });
    SkillCommands commands(registry);
    auto answer = commands.call("brambleport_search", c.args);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(first_slug(answer.json), c.slug);

    auto searches = registry.requests_to("/api/v1/search");
    auto browses = registry.requests_to("/api/query");
    // Together with the browse count below, this shows that exactly one of the two requests was
    // sent, and sent once.
    ASSERT_EQ(searches.size(), c.rest_query.empty() ? 0u : 1u);
    if (!searches.empty()) {
      EXPECT_EQ(searches[0].query, c.rest_query);
    }
    ASSERT_EQ(browses.size(), c.browse_args ? 1u : 0u);
    if (c.browse_args) {
      auto body = json::Value::parse(browses[0].body);
      // Only the first element of `args` is compared; the path and format around it are covered by
      // the test of the query body.
      EXPECT_EQ(json::to_text(body["args"][0]), *c.browse_args);
    }
  }
}

// The registry's values pass through unchanged, but the page is decoded and written again: keys it
// left out, such as `summary` and `author`, appear as null.
TEST(SkillSearch, SearchAnswerIsTheRegistryPageAsSent) {
  FakeRegistry registry;
  registry.server.route("GET", "/api/v1/search",
                        [](auto&) { return HttpResponse::json(200, kSearchPage); });
  SkillCommands commands(registry);
  auto answer = commands.call("brambleport_search", {{"query", "x"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"({"results":[{"slug":"found","displayName":"Found","summary":null,"version":null,)"
            R"("score":12.5,"updatedAt":null,"downloadCount":null,"author":null}],)"
            R"("nextCursor":"n2"})");
}

// Browsing sends a browser-like header set, unlike the plain GET of the registry client, which
// sends no Origin.
TEST(SkillSearch, BrowseCarriesTheBackendHeaderSet) {
  FakeRegistry registry;
  registry.server.route("POST", "/api/query",
                        [](auto&) { return HttpResponse::json(200, kBrowsePage); });
  SkillCommands commands(registry);
  ASSERT_TRUE(commands.call("brambleport_search", {{"query", ""}}).ok);
  const HttpRequest sent = registry.requests_to("/api/query").at(0);
  // The origin has no slash at the end, and the referer is the same address with one added; the
  // two headers are not interchangeable.
  const std::string origin = registry.server.url("");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Accept"), "*/*");
  EXPECT_EQ(sent.header("Accept-Language"), "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7");
  EXPECT_EQ(sent.header("Convex-Client"), "npm-1.34.1");
  EXPECT_EQ(sent.header("DNT"), "1");
  EXPECT_EQ(sent.header("Origin"), origin);
  EXPECT_EQ(sent.header("Referer"), origin + "/");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // A missing header becomes an empty string, so it fails this check instead of throwing. Only one
  // part of the agent text is pinned.
  EXPECT_NE(sent.header("User-Agent").value_or("").find("Edg/146.0.0.0"), std::string::npos);
}

// Every way the backend can fail ends in the fallback search for the word
// "search" (first page, no cursor), with one Warn line naming the failure.
TEST(SkillSearch, BrowseFailuresFallBackToASearch) {
  struct Case {
    std::string name;
    std::function<HttpResponse(const HttpRequest&)> backend;  // empty: no backend at all
    std::string warned;
  };
  auto body = [](int status, std::string text) {
    // The handler runs later, when the request arrives, so it must hold its own copies of the
    // status and text.
    return [status, text](const HttpRequest&) { return HttpResponse::json(status, text); };
  };
  // The cases follow the steps of a browse: the HTTP status, decoding the body, the backend's own
  // status, then the value. A reply can therefore be HTTP 200 and still fail.
  const std::vector<Case> cases = {
      {"status error", body(200, R"({"status":"error","errorMessage":"x"})"),
       "Convex API 返回非 success 状态"},
      {"no value", body(200, R"({"status":"success"})"), "浏览结果为空"},
      {"503, not retried", body(503, "busy"), "浏览请求返回 HTTP 503 Service Unavailable"},
      {"bad JSON", body(200, "{"), "解析浏览结果失败: EOF while parsing"},
      {"wrong type", body(200, R"({"status":"success","value":{"page":{},"hasMore":false}})"),
       "解析浏览结果失败: invalid type: map, expected a sequence"},
      {"cut off",
       [](const HttpRequest&) {
         auto r = HttpResponse::json(200, kBrowsePage);
         // A reply cut short is reported under the same prefix as bad JSON, not as a failed
         // request. The case names no more than that prefix, as the detail after it is left open.
         r.drop_after = 10;
         return r;
       },
       "解析浏览结果失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    LogCapture log;
    registry.server.route("GET", "/api/v1/search",
                          [](auto&) { return HttpResponse::json(200, kFallbackPage); });
    registry.server.route("POST", "/api/query", c.backend);
    SkillCommands commands(registry);
    // The cursor is given to show that it is not carried over: the fallback query below has none.
    auto answer = commands.call("brambleport_search", {{"query", ""}, {"cursor", "c9"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(first_slug(answer.json), "fallback");
    // One request, even for the 503, shows that the browse POST does not use the retries of the
    // GET.
    EXPECT_EQ(registry.requests_to("/api/query").size(), 1u);
    EXPECT_EQ(registry.requests_to("/api/v1/search").at(0).query, "q=search&limit=24");
    const std::string text = log.text();
    const std::string warn =
        "[SkillMarket] Convex browse failed, falling back to REST: " + c.warned;
    // The expected text starts with the fixed prefix, so the warning must name the failure
    // directly after it.
    EXPECT_NE(text.find(warn), std::string::npos) << text;
  }
}

// When browsing and its fallback both fail, the command still succeeds with no results and a null
// cursor. A caller cannot tell this from an empty registry; the difference shows only in the log.
TEST(SkillSearch, AFailedFallbackAnswersAnEmptyPage) {
  struct Case {
    std::string name;
    std::vector<HttpResponse> fallback;
    std::size_t retries;
  };
  // The fallback is a normal retrying GET: a 503 is tried four times, a 404 once. A 200 whose body
  // does not decode is not retried either, because retries look only at the exchange and not at
  // the content.
  const std::vector<Case> cases = {
      {"503 four times", {HttpResponse::text(503, "down")}, 3},
      {"404", {HttpResponse::text(404, "no")}, 0},
      {"bad JSON", {HttpResponse::json(200, R"({"results":[{"slug":1}]})")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    LogCapture log;
    registry.answer_in_turn("GET", "/api/v1/search", c.fallback);
    // No backend route: the fake answers 404.
    SkillCommands commands(registry);
    auto answer = commands.call("brambleport_search", {{"query", ""}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"results":[],"nextCursor":null})");
    // The failed browse adds no retry lines of its own, so the count is that of the fallback
    // alone.
    EXPECT_EQ(retry_lines(log.text()).size(), c.retries);
    EXPECT_EQ(registry.requests_to("/api/v1/search").size(), c.retries + 1);
  }
}

// With real search text a failure goes back to the caller instead of becoming an empty page. The
// number closing each case is the expected count of requests: 500 is retried three times and makes
// four, while 404 and 499 make one. One bad entry, such as a count of -2, rejects the whole page.
TEST(SkillSearch, ASearchThatFailsReportsWhy) {
  testing::expect_failures(
      "/api/v1/search", "brambleport_search", {{"query", "x"}},
      {
          {"404 at once", {HttpResponse::text(404, "no")}, "搜索请求返回 HTTP 404 Not Found", 1},
          {"500 after three retries",
           {HttpResponse::text(500, "x")},
           "搜索请求返回 HTTP 500 Internal Server Error",
           4},
          {"a status without a phrase",
           {HttpResponse::text(499, "x")},
           "搜索请求返回 HTTP 499 <unknown status code>",
           1},
          {"bad JSON",
           {HttpResponse::json(200, "[")},
           "解析搜索结果失败: EOF while parsing a list",
           1},
          {"negative count",
           {HttpResponse::json(200, R"({"results":[{"slug":"a","downloadCount":-2}]})")},
           "解析搜索结果失败: invalid value: integer `-2`, expected u64",
           1},
      });
}

// The query key is required even though its value may be empty. The limit is a u32, so -1 is
// refused, and sort names are not trimmed, so "stars " with a space is unknown.
TEST(SkillSearch, BadArgumentsAreRefusedBeforeAnyRequest) {
  FakeRegistry registry;
  SkillCommands commands(registry);
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value::object(), "missing required key query"},
      {{{"query", ""}, {"options", {{"sort", "stars "}}}}, "unknown variant `stars `"},
      {{{"query", ""}, {"limit", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"query", ""}, {"options", {{"highlightedOnly", 1}}}}, "expected a boolean"},
  };
  for (const auto& [args, error] : cases) {
    auto answer = commands.call("brambleport_search", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find(error), std::string::npos) << answer.json;
  }
  // Checked once after the loop, as the registry is shared and none of the four calls may have
  // reached it.
  EXPECT_EQ(registry.server.request_count(), 0u);
}

}  // namespace
}  // namespace tw::commands::skills
