#include "base/json_strict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tw::json::Node;
using tw::json::parse_strict;

Node parsed(const std::string& text) {
  auto result = parse_strict(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().to_string());
  return result.ok() ? result.value() : Node{};
}

TEST(JsonStrict, MalformedInputFailsWithDescriptionAndPosition) {
  struct Case {
    std::string in;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\t\r\n 5 x", "trailing characters at line 2 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\n  \"a\"", "EOF while parsing an object at line 2 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"[\"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 6"},  // raw surrogate
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1x", "trailing characters at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    const auto result = parse_strict(c.in);
    ASSERT_FALSE(result.ok()) << testing::PrintToString(c.in);
    EXPECT_EQ(result.error().to_string(), c.error) << testing::PrintToString(c.in);
  }
}

TEST(JsonStrict, AcceptsDeepNestingUpToTheLimitAndBlanksAround) {
  parsed(std::string(127, '[') + std::string(127, ']'));
  EXPECT_EQ(parsed(" \t\r\n{ \"a\" : [ ] }\r\n ").members.size(), 1u);
}

TEST(JsonStrict, KeepsMembersInDocumentOrderWithDuplicates) {
  const Node root = parsed(R"({"k":1,"j":2,"k":3})");
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].first, "k");
  EXPECT_EQ(root.members[1].first, "j");
  EXPECT_EQ(root.members[2].first, "k");
  ASSERT_NE(root.find("k"), nullptr);
  EXPECT_EQ(root.find("k")->uint_value, 3u);
  EXPECT_EQ(root.find("K"), nullptr);

  const auto* duplicate = tw::json::first_duplicate(root);
  ASSERT_EQ(duplicate, &root.members[2]);  // where a reader meets the second "k"
  EXPECT_EQ(root.key_ends[2].column, 16u);
  EXPECT_EQ(tw::json::first_duplicate(parsed(R"({"a":1,"b":1})")), nullptr);

  EXPECT_EQ(tw::json::to_value(root), nlohmann::json::parse(R"({"j":2,"k":3})"));
}

TEST(JsonStrict, RecordsPositionsOfNestedValues) {
  const Node root = parsed("{\n  \"a\": [1, {\"b\": true}],\n  \"c\": \"x\"\n}");
  auto at = [](const tw::json::Position& p) { return std::make_pair(p.line, p.column); };
  using P = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(at(root.begin), P(1, 1));
  EXPECT_EQ(at(root.end), P(4, 1));
  EXPECT_EQ(at(root.key_ends[0]), P(2, 5));
  EXPECT_EQ(at(root.key_ends[1]), P(3, 5));

  const Node& array = root.members[0].second;
  EXPECT_EQ(at(array.begin), P(2, 8));
  EXPECT_EQ(at(array.end), P(2, 23));
  EXPECT_EQ(at(array.items[0].begin), P(2, 9));
  EXPECT_EQ(at(array.items[0].end), P(2, 9));
  const Node& inner = array.items[1];
  EXPECT_EQ(at(inner.begin), P(2, 12));
  EXPECT_EQ(at(inner.end), P(2, 22));
  EXPECT_EQ(at(inner.key_ends[0]), P(2, 15));
  EXPECT_EQ(at(inner.members[0].second.begin), P(2, 18));
  EXPECT_EQ(at(inner.members[0].second.end), P(2, 21));

  const Node& text = root.members[1].second;
  EXPECT_EQ(at(text.begin), P(3, 8));
  EXPECT_EQ(at(text.end), P(3, 10));
}

TEST(JsonStrict, ClassifiesNumbers) {
  using K = Node::Kind;
  struct Case {
    std::string in;
    K kind;
    std::string found;  // describe_found
  };
  const std::vector<Case> cases = {
      {"0", K::Uint, "integer `0`"},
      {"18446744073709551615", K::Uint, "integer `18446744073709551615`"},
      {"18446744073709551616", K::Float, "floating point `1.8446744073709552e19`"},
      {"-1", K::Int, "integer `-1`"},
      {"-9223372036854775808", K::Int, "integer `-9223372036854775808`"},
      {"-9223372036854775809", K::Float, "floating point `-9.223372036854776e18`"},
      {"-0", K::Float, "floating point `-0.0`"},
      {"1.0", K::Float, "floating point `1.0`"},
      {"5.0", K::Float, "floating point `5.0`"},
      {"1e3", K::Float, "floating point `1000.0`"},
      {"1E+2", K::Float, "floating point `100.0`"},
      {"123.456", K::Float, "floating point `123.456`"},
      {"0.0001", K::Float, "floating point `0.0001`"},
      {"1.5e-7", K::Float, "floating point `1.5e-7`"},
      {"1e16", K::Float, "floating point `1e16`"},
      {"2.5e300", K::Float, "floating point `2.5e300`"},
      {"1e-400", K::Float, "floating point `0.0`"},
      {"0e99999999999", K::Float, "floating point `0.0`"},
  };
  for (const auto& c : cases) {
    const Node node = parsed(c.in);
    EXPECT_EQ(node.kind, c.kind) << c.in;
    EXPECT_EQ(node.text, c.in) << "the literal is kept";
    EXPECT_EQ(tw::json::describe_found(node), c.found) << c.in;
  }
  EXPECT_EQ(parsed("-7").int_value, -7);
  EXPECT_DOUBLE_EQ(parsed("2.5e-3").float_value, 0.0025);
  EXPECT_TRUE(std::signbit(parsed("-0").float_value));
}

TEST(JsonStrict, DescribesOtherValuesForTypeErrors) {
  struct Case {
    std::string in;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\\c\n\u0001中")", R"(string "a\"b\\c\n\u{1}中")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tw::json::describe_found(parsed(c.in)), c.found) << c.in;
  }
  EXPECT_EQ(tw::json::invalid_type(parsed(R"("123")"), "u64"),
            R"(invalid type: string "123", expected u64)");
}

TEST(JsonStrict, DecodesEscapesIntoUtf8) {
  const Node node = parsed(R"("\u00e9\uD83D\uDE00\/\t\u0000")");
  EXPECT_EQ(node.text, std::string("é😀/\t\0", 9));
  EXPECT_EQ(tw::json::to_value(parsed(R"([null,true,-2,3,0.5,"s",{}])")),
            nlohmann::json::parse(R"([null,true,-2,3,0.5,"s",{}])"));
}

}  // namespace
