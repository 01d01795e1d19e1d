// The registry's records as read (strictness), converted and written: the
// search reply, the detail reply, the backend's browse reply and query body,
// and the browse settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/skills/detail_records.h"
#include "commands/skills/list_records.h"

namespace tw::commands::skills {
namespace {

// A body and what reading it gives: nullopt when it decodes, else a part of
// the error text.
struct ReadCase {
  std::string body;
  std::optional<std::string> error;
};

// Checks one case. A success must belong to a case without an error, and a failure must carry the
// case's text somewhere in its message. Callers turn their result into a Status first, so replies
// of different types share this check.
void expect_read(const ReadCase& c, const Status& outcome) {
  SCOPED_TRACE(c.body);
  if (!c.error) {
    EXPECT_TRUE(outcome) << outcome.error();
    return;
  }
  // When reading unexpectedly succeeds, ASSERT leaves just this helper: error() is not asked of a
  // success, and the caller's loop still goes on to the next body.
  ASSERT_FALSE(outcome);
  // A substring search lets a case quote part of the message, such as "expected f64" without the
  // offending value or its line and column.
  EXPECT_NE(outcome.error().find(*c.error), std::string::npos) << outcome.error();
}

// Drops the decoded value and keeps only whether reading worked and, if not, why. A default Status
// counts as success in expect_read.
template <typename T>
Status status_of(const Result<T>& r) {
  if (r) return {};
  return err(r.error());
}

// A search reply must have `results`, and each entry in it a string `slug`. Other known fields may
// be absent or null, and unknown keys are skipped whatever they hold. A known key given twice is
// an error, even when both values are equal, as is text after the closing brace.
TEST(SkillRecords, SearchReplyIsReadStrictly) {
  // Counts and times are whole u64 numbers: 18446744073709551615, the largest one, is accepted,
  // while 3.0 is refused although its value is whole. A score is a float and takes the integer 3.
  // Positions count from 1, so in `{"results":[]} x` the object fills columns 1 to 14 and the
  // stray x is reported at 16. Spaces around the body are allowed, but a UTF-8 byte order mark is
  // not.
  const std::vector<ReadCase> cases = {
      {R"({"results":[]})", std::nullopt},
      {R"({"results":[{"slug":"a","score":null,"author":null}],"nextCursor":null})", std::nullopt},
      {R"({"results":[{"slug":"a","extra":{"x":[1,"y"]}}],"more":true})", std::nullopt},
      {R"({"results":[{"slug":"a","downloadCount":18446744073709551615,"score":3}]})",
       std::nullopt},
      {R"(  {"results":[]}  )", std::nullopt},
      {R"({})", "missing field `results` at line 1 column 2"},
      {R"({"results":[{}]})", "missing field `slug`"},
      {R"({"results":[{"slug":null}]})", "invalid type: null, expected a string"},
      {R"({"results":[{"slug":"a","downloadCount":"3"}]})",
       "invalid type: string \"3\", expected u64"},
      {R"({"results":[{"slug":"a","downloadCount":3.0}]})",
       "invalid type: floating point `3.0`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":1.5}]})", "expected u64"},
      {R"({"results":[{"slug":"a","score":"high"}]})", "expected f64"},
      {R"({"results":[],"results":[]})", "duplicate field `results`"},
      {R"({"results":[{"slug":"a","slug":"b"}]})", "duplicate field `slug`"},
      {R"({"results":{}})", "invalid type: map, expected a sequence"},
      {R"({"results":[]} x)", "trailing characters at line 1 column 16"},
      {"\xEF\xBB\xBF{\"results\":[]}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases)
    expect_read(c, status_of(parse_search_response(c.body)));
}

// The written order is fixed by the record, not by the reply: the first entry arrives with
// `author` before `slug` and leaves with `slug` first. Fields the registry left out are written as
// null instead of being dropped, so a reader finds the same eight keys in both entries.
TEST(SkillRecords, SearchPageIsWrittenWithEveryKeyInOrder) {
  auto page = parse_search_response(
      R"({"results":[{"author":"ann","slug":"a","score":12.5,"downloadCount":3},)"
      R"({"slug":"b","displayName":"B","summary":"s","version":"1.0","updatedAt":7}],)"
      R"("nextCursor":"c2"})");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(json::to_text(json::Record(*page)),
            R"({"results":[{"slug":"a","displayName":null,"summary":null,"version":null,)"
            R"("score":12.5,"updatedAt":null,"downloadCount":3,"author":"ann"},)"
            R"({"slug":"b","displayName":"B","summary":"s","version":"1.0","score":null,)"
            R"("updatedAt":7,"downloadCount":null,"author":null}],"nextCursor":"c2"})");
  SkillSummary infinite;
  infinite.slug = "x";
  infinite.score = std::numeric_limits<double>::infinity();
  // JSON has no way to write infinity, so a score that is not finite has to become null when the
  // record is built.
  EXPECT_EQ(json::Record(infinite)["score"], nullptr);
}

// All three parts of a detail reply may be absent or null, but a `skill` that is present must have
// its `slug`. Unlike the search reply, `updatedAt` is read as a float here, so -3.5 decodes and
// any rounding or clamping is left to the later conversion.
TEST(SkillRecords, DetailReplyIsReadStrictly) {
  // An unknown key is skipped without looking inside, so `z` may hold a numeric slug. An empty
  // array given for `stats` is refused for its length rather than its type, whereas a string given
  // for `skill` is refused as the wrong type.
  const std::vector<ReadCase> cases = {
      {R"({})", std::nullopt},
      {R"({"skill":null,"latestVersion":null,"owner":null})", std::nullopt},
      {R"({"skill":{"slug":"a","stats":{},"x":1},"owner":{"y":[]},"z":{"slug":5}})", std::nullopt},
      {R"({"skill":{"slug":"a","updatedAt":-3.5}})", std::nullopt},
      {R"({"skill":{}})", "missing field `slug`"},
      {R"({"skill":{"slug":"a","updatedAt":"2024-01-01"}})",
       "invalid type: string \"2024-01-01\", expected f64"},
      {R"({"skill":{"slug":"a","stats":{"downloads":"12"}}})", "expected f64"},
      {R"({"skill":{"slug":"a","stats":[]}})", "invalid length 0, expected struct DetailStats"},
      {R"({"skill":"a"})", "expected struct DetailSkill"},
      {R"({"latestVersion":{"license":7}})", "expected a string"},
      {R"({"owner":{},"owner":{}})", "duplicate field `owner`"},
      {R"({"skill":{"slug":"a"}} [])", "trailing characters"},
      {R"(null)", "invalid type: null, expected struct DetailApiResponse"},
  };
  for (const auto& c : cases)
    expect_read(c, status_of(parse_detail_response(c.body)));
}

// Covers how a decoded reply and the requested name merge into one record. The registry's slug
// wins and the requested one fills in when there is no skill, but the link is built from the
// requested text in both situations, without percent-encoding: the second case has slug "real" and
// a link ending in "asked/for".
TEST(SkillRecords, DetailRecordFollowsTheRegistryAndTheRequest) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string body;
    std::string requested;
    std::string expected;  // the record as written
  };
  const std::string site = "https://r.example";
  // The author is the owner's display name, with the handle used only when that name is absent; an
  // empty display name still counts as present and gives "". Counts arrive as floats and are cut
  // to u64: 12.9 downloads become 12, -5 stars become 0, and 1e30 stops at the largest u64. A
  // missing count stays null and is not turned into 0.
  const std::vector<Case> cases = {
      {R"({})", "my skill",
       R"({"slug":"my skill","displayName":null,"summary":null,"author":null,"license":null,)"
       R"("downloadCount":null,"stars":null,"version":null,)"
       R"("brambleportUrl":"https://r.example/skills/my skill"})"},
      {R"({"skill":{"slug":"real","displayName":"D","summary":"S","stats":{"downloads":12.9,)"
       R"("stars":-5}},"latestVersion":{"version":"2.0","license":"MIT"},)"
       R"("owner":{"handle":"h","displayName":""}})",
       "asked/for",
       R"({"slug":"real","displayName":"D","summary":"S","author":"","license":"MIT",)"
       R"("downloadCount":12,"stars":0,"version":"2.0",)"
       R"("brambleportUrl":"https://r.example/skills/asked/for"})"},
      {R"({"skill":{"slug":"a","stats":{"downloads":1e30}},"owner":{"handle":"h"}})", "a",
       R"({"slug":"a","displayName":null,"summary":null,"author":"h","license":null,)"
       R"("downloadCount":)" +
           std::to_string(kMax) +
           R"(,"stars":null,"version":null,"brambleportUrl":"https://r.example/skills/a"})"},
      {R"({"skill":{"slug":"a","stats":{}},"owner":{},"latestVersion":{}})", "a",
       R"({"slug":"a","displayName":null,"summary":null,"author":null,"license":null,)"
       R"("downloadCount":null,"stars":null,"version":null,)"
       R"("brambleportUrl":"https://r.example/skills/a"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = parse_detail_response(c.body);
    ASSERT_TRUE(reply) << reply.error();
    // Comparing the written text checks the order of the keys and the nulls along with the values.
    EXPECT_EQ(json::to_text(json::Record(build_skill_detail(*reply, c.requested, site))),
              c.expected);
  }
}

// A plain C++ cast from a double outside the range of u64 is undefined behaviour, so the
// conversion has to deal with negative, huge and NaN input itself. Values in range lose their
// fraction.
TEST(SkillRecords, CountsSaturateAtBothEnds) {
  // The literal 18446744073709551615.0 has no exact double and rounds up to 2 to the power 64, one
  // past the largest u64, so it tests the upper edge. Likewise 9007199254740993.0 is 2 to the
  // power 53 plus one and is already 9007199254740992 before the call.
  const std::pair<double, std::uint64_t> cases[] = {
      {12.9, 12},
      {-5, 0},
      {-0.5, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e30, std::numeric_limits<std::uint64_t>::max()},
      {18446744073709551615.0, std::numeric_limits<std::uint64_t>::max()},
      {9007199254740993.0, 9007199254740992u},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(saturating_u64(given), expected) << given;
}

// Each backend entry is flattened into the same record a search returns, with a null score. The
// middle entry has no `skill` and is left out, so three entries give two results. Times and counts
// use the saturating rule: 12.9 becomes 12, 40.7 becomes 40 and an `updatedAt` of -5 becomes 0.
// The second author falls back to the handle "h2".
TEST(SkillRecords, BrowsePageBecomesAListPage) {
  auto reply = parse_query_response(
      R"({"status":"success","value":{"page":[)"
      R"({"skill":{"slug":"one","displayName":"One","summary":"first","updatedAt":12.9,)"
      R"("stats":{"downloads":40.7,"stars":9}},"latestVersion":{"version":"1.2"},)"
      R"("owner":{"handle":"h1","displayName":"Owner One"}},)"
      R"({"latestVersion":{"version":"9"},"owner":{"handle":"nobody"}},)"
      R"({"skill":{"slug":"two","updatedAt":-5},"owner":{"handle":"h2"}}],)"
      R"("hasMore":true,"nextCursor":"next-1"}})");
  ASSERT_TRUE(reply) << reply.error();
  // A successful decode may still hold no value, so this has to be checked before the page is
  // dereferenced.
  ASSERT_TRUE(reply->value);
  EXPECT_EQ(json::to_text(json::Record(browse_page_to_response(*reply->value))),
            R"({"results":[{"slug":"one","displayName":"One","summary":"first","version":"1.2",)"
            R"("score":null,"updatedAt":12,"downloadCount":40,"author":"Owner One"},)"
            R"({"slug":"two","displayName":null,"summary":null,"version":null,"score":null,)"
            R"("updatedAt":0,"downloadCount":null,"author":"h2"}],"nextCursor":"next-1"})");

  // The cursor counts only when the backend says more pages exist.
  const std::pair<std::string, std::optional<std::string>> cursors[] = {
      {R"({"page":[],"hasMore":false,"nextCursor":"c"})", std::nullopt},
      {R"({"page":[],"hasMore":true})", std::nullopt},
      {R"({"page":[],"hasMore":true,"nextCursor":null})", std::nullopt},
      {R"({"page":[],"hasMore":true,"nextCursor":"c"})", "c"},
  };
  for (const auto& [value, cursor] : cursors) {
    // The page under test is spliced into a successful envelope, which keeps the table down to the
    // fields that matter for the cursor.
    auto r = parse_query_response(R"({"status":"success","value":)" + value + "}");
    ASSERT_TRUE(r && r->value) << value;
    EXPECT_EQ(browse_page_to_response(*r->value).next_cursor, cursor) << value;
  }
}

// Decoding judges only the shape of the reply. A status of "error" and a null value both decode,
// so the code that uses the reply must look at them itself. Once a value is present, `page` and
// `hasMore` are required, though an entry in the page may be an empty object.
TEST(SkillRecords, BackendReplyIsReadStrictly) {
  const std::vector<ReadCase> cases = {
      {R"({"status":"error"})", std::nullopt},
      {R"({"status":"success","value":null})", std::nullopt},
      {R"({"status":"success","value":{"page":[{}],"hasMore":false},"logLines":[]})", std::nullopt},
      {R"({"value":{"page":[],"hasMore":false}})", "missing field `status`"},
      {R"({"status":"success","value":{"hasMore":false}})", "missing field `page`"},
      {R"({"status":"success","value":{"page":[]}})", "missing field `hasMore`"},
      {R"({"status":"success","value":{"page":[],"hasMore":"yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"status":"success","value":{"page":[{"skill":{"slug":1}}],"hasMore":false}})",
       "expected a string"},
      {R"({"status":1})", "expected a string"},
  };
  for (const auto& c : cases)
    expect_read(c, status_of(parse_query_response(c.body)));
}

// The keys inside the argument object are in alphabetical order, while the outer ones stay as
// path, format, args. Changing either order changes the exact text compared here.
TEST(SkillRecords, QueryBodyNamesTheListFunctionAndSortedArguments) {
  // Without a cursor the key is left out altogether; it is not sent as null.
  EXPECT_EQ(browse_query_body(std::nullopt, BrowseOptions{}, 24),
            R"({"path":"skills:listPublicPageV4","format":"convex_encoded_json","args":[)"
            R"({"dir":"desc","highlightedOnly":false,"nonSuspiciousOnly":false,"numItems":24,)"
            R"("sort":"downloads"}]})");
  // An empty cursor is still a cursor and is sent as "", and a size of 0 is passed on unchanged.
  EXPECT_EQ(browse_query_body("", BrowseOptions{SortField::UpdatedAt, true, true}, 0),
            R"({"path":"skills:listPublicPageV4","format":"convex_encoded_json","args":[)"
            R"({"cursor":"","dir":"desc","highlightedOnly":true,"nonSuspiciousOnly":true,)"
            R"("numItems":0,"sort":"updatedAt"}]})");
}

// Settings that are left out take their defaults and unknown keys are ignored, but null does not
// stand for "left out": it is refused for the sort and for the flags. Sort names match by exact
// case, so "Stars" fails where "stars" works.
TEST(SkillRecords, BrowseSettingsDecodeFromTheArgument) {
  struct Case {
    json::Value arg;
    std::optional<std::string> error;
    // These defaults are the expected result for an empty object, so a case spells out only the
    // settings it changes.
    SortField sort = SortField::Downloads;
    bool highlighted = false;
    bool clean = false;
  };
  const std::vector<Case> cases = {
      {json::Value::object(), std::nullopt},
      {{{"sort", "stars"}, {"other", 1}}, std::nullopt, SortField::Stars},
      {{{"sort", "updatedAt"}, {"highlightedOnly", true}},
       std::nullopt,
       SortField::UpdatedAt,
       true},
      {{{"nonSuspiciousOnly", true}}, std::nullopt, SortField::Downloads, false, true},
      {{{"sort", "Stars"}},
       "unknown variant `Stars`, expected one of `downloads`, `stars`, `updatedAt`"},
      {{{"sort", nullptr}}, "invalid type: null, expected string or map"},
      {{{"sort", 1}}, "invalid type: integer `1`, expected string or map"},
      {{{"highlightedOnly", "true"}}, "invalid type: string \"true\", expected a boolean"},
      {{{"nonSuspiciousOnly", nullptr}}, "invalid type: null, expected a boolean"},
      {json::Value("stars"), "invalid type: string \"stars\", expected struct BrowseOptions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_text(c.arg));
    auto o = BrowseOptions::from_arg(c.arg);
    if (c.error) {
      ASSERT_FALSE(o);
      // The whole message is compared here, not a part of it as in expect_read, so a change of
      // wording fails this test.
      EXPECT_EQ(o.error(), *c.error);
      // A refused argument has no settings to compare.
      continue;
    }
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->sort, c.sort);
    EXPECT_EQ(o->highlighted_only, c.highlighted);
    EXPECT_EQ(o->non_suspicious_only, c.clean);
  }
}

}  // namespace
}  // namespace tw::commands::skills
