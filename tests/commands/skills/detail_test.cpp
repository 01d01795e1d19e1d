// A skill's detail and readme against a fake registry, and the removal of the
// readme's front matter.
#include "commands/skills/detail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "tests/commands/skills/skills_test_support.h"

namespace tw::commands::skills {
namespace {

using testing::FakeRegistry;
using testing::HttpResponse;
using testing::SkillCommands;
using testing::text_of;

TEST(SkillDetail, SlugIsEncodedInThePathAndKeptInTheLink) {
  FakeRegistry registry;
  registry.server.route_prefix("GET", "/api/v1/skills/",
                               [](auto&) { return HttpResponse::json(200, "{}"); });
  SkillCommands commands(registry);
  // The slash becomes %2F and the blank %20, so the slug stays a single path segment. Sent raw,
  // the slash would split it in two.
  auto answer = commands.call("brambleport_get_detail", {{"slug", "a/b c"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(registry.server.requests().at(0).target, "/api/v1/skills/a%2Fb%20c");
  auto detail = json::Value::parse(answer.json);
  // The registry answered with an empty object, so the slug can come only from the call's
  // argument.
  EXPECT_EQ(detail["slug"], "a/b c");
  EXPECT_EQ(detail["brambleportUrl"], registry.server.url("/skills/a/b c"));
}

TEST(SkillDetail, FailuresNameTheStepAndTheCause) {
  // The last number of each case is the count of requests expected. A 503 is tried once and
  // repeated three times, which makes 4. A 404 or an answer that cannot be parsed is final after
  // 1. An empty `skill` object is an error, although the test above accepts an answer with no
  // `skill` at all.
  testing::expect_failures(
      "/api/v1/skills/s", "brambleport_get_detail", {{"slug", "s"}},
      {
          {"404 at once", {HttpResponse::text(404, "")}, "获取详情返回 HTTP 404 Not Found", 1},
          {"503 after three retries",
           {HttpResponse::text(503, "")},
           "获取详情返回 HTTP 503 Service Unavailable",
           4},
          {"an empty skill",
           {HttpResponse::json(200, R"({"skill":{}})")},
           "解析详情失败: missing field `slug`",
           1},
          {"not JSON", {HttpResponse::text(200, "<html>")}, "解析详情失败: expected value", 1},
      });
}

TEST(SkillReadme, TextIsDecodedByItsCharsetAndLosesItsFrontMatter) {
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  // Bytes are decoded before the front matter is cut. The single byte E9 becomes C3 A9 in UTF-8,
  // and a byte that is invalid in the named charset becomes U+FFFD (EF BF BD) without failing the
  // call. Text without front matter keeps its leading blank lines.
  const std::vector<Case> cases = {
      {"utf-8 by default", "---\nname: x\n---\n\n# 技能\n", "text/markdown", "# 技能\n"},
      {"named charset", "---\na: 1\n---\ncaf\xE9\n", "text/markdown; charset=ISO-8859-1",
       "caf\xC3\xA9\n"},
      {"GBK", "\xBC\xBC\xC4\xDC", "text/plain; charset=gbk", "技能"},
      {"bad bytes", "ok \xFF\n", "text/plain; charset=utf-8", "ok \xEF\xBF\xBD\n"},
      {"no front matter", "\n\nplain\n", "text/plain", "\n\nplain\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    // The handler answers only the encoded path, so a slug sent in another form would not get this
    // text.
    registry.server.route("GET", "/api/v1/skills/my%20skill/file",
                          [&](auto&) { return HttpResponse::text(200, c.body, c.content_type); });
    SkillCommands commands(registry);
    auto answer = commands.call("brambleport_get_readme", {{"slug", "my skill"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(text_of(answer.json), c.expected);
    EXPECT_EQ(registry.server.requests().at(0).query, "path=SKILL.md");
  }
}

TEST(SkillReadme, FailuresNameTheStepAndTheCause) {
  FakeRegistry registry;
  registry.answer_in_turn("GET", "/api/v1/skills/gone/file", {HttpResponse::text(410, "")});
  auto cut = HttpResponse::text(200, std::string(5000, 'x'));
  // The connection drops after 100 of the 5000 bytes, so the status line is good and the failure
  // falls in the reading step.
  cut.drop_after = 100;
  registry.answer_in_turn("GET", "/api/v1/skills/cut/file", {cut});
  SkillCommands commands(registry);
  auto gone = commands.call("brambleport_get_readme", {{"slug", "gone"}});
  EXPECT_EQ(text_of(gone.json), "获取 SKILL.md 返回 HTTP 410 Gone");
  auto broken = commands.call("brambleport_get_readme", {{"slug", "cut"}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(text_of(broken.json).rfind("读取响应失败: ", 0), 0u) << broken.json;
  EXPECT_FALSE(commands.call("brambleport_get_readme", {{"slug", 5}}).ok);
  // One request for each of the first two calls: neither failure is repeated, and the numeric slug
  // is refused before anything is sent.
  EXPECT_EQ(registry.server.request_count(), 2u);
}

// Search, detail and readme against a registry whose answer never ends.
TEST(SkillRegistry, AnAnswerThatNeverEndsStopsAtItsLimit) {
  FakeRegistry registry;
  // The prefix covers the paths of all three commands, so one handler serves them.
  registry.server.route_prefix("GET", "/api/v1/",
                               [](auto&) { return HttpResponse::never_ending(200); });
  SkillCommands commands(registry);
  const std::pair<std::string, json::Value> calls[] = {
      {"brambleport_search", {{"query", "x"}}},
      {"brambleport_get_detail", {{"slug", "s"}}},
      {"brambleport_get_readme", {{"slug", "s"}}},
  };
  const std::string why = "response body is larger than 8 MiB";
  // Same order as `calls`, since the loop pairs them by index. The cause is shared, and only the
  // step named in front differs.
  const std::string expected[] = {"解析搜索结果失败: " + why, "解析详情失败: " + why,
                                  "读取响应失败: " + why};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    auto answer = commands.call(calls[i].first, calls[i].second);
    EXPECT_FALSE(answer.ok) << calls[i].first;
    EXPECT_EQ(text_of(answer.json), expected[i]) << calls[i].first;
  }
}

TEST(SkillReadme, FrontMatterForms) {
  // A block may follow blank lines, and its opening and closing lines need only start with three
  // dashes. After the closing line, leading "\n" characters are dropped, but "\r" stops that, so
  // the CRLF case keeps its blank line. Without a closing line, or with a byte order mark or a
  // title in front, the text comes back unchanged, blanks included.
  const std::pair<std::string, std::string> cases[] = {
      {"---\nname: x\n---\n\nBody\n", "Body\n"},
      {"  \n\n---\nname: x\n---\n\nBody", "Body"},
      {"---\r\nname: x\r\n---\r\n\r\nBody", "\r\nBody"},
      {"---\nname: x\n--- trailing words\nBody", "Body"},
      {"---\nname: x\nno closing line\n", "---\nname: x\nno closing line\n"},
      {"\xEF\xBB\xBF---\nname: x\n---\nBody", "\xEF\xBB\xBF---\nname: x\n---\nBody"},
      {"---\nname: x\n---", ""},
      {"\n\nNo block\n", "\n\nNo block\n"},
      {"", ""},
      {"   ", "   "},
      {"----\n---\n\n\nBody\n", "Body\n"},
      {"Title\n---\nx\n---\n", "Title\n---\nx\n---\n"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(strip_front_matter(given), expected) << given;
}

}  // namespace
}  // namespace tw::commands::skills
