#pragma once
// A strict JSON reader for files and replies whose format we check closely.
// Unlike nlohmann's parser it keeps object members in document order with
// duplicates, remembers where each value stands, and words its errors as
// "<description> at line N column M" (e.g. "expected value at line 1 column 1",
// "trailing characters at line 1 column 4", "EOF while parsing an object ...").
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tw::json {

// Line counted from 1; column = bytes consumed on that line up to and including
// the byte where reading stopped (0 when nothing of the line was read).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct ParseError {
  std::string description;
  Position at;
  std::string to_string() const;  // "<description> at line N column M"
};

struct Node {
  enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t int_value = 0;    // Kind::Int (negative integers)
  std::uint64_t uint_value = 0;  // Kind::Uint (non-negative integers)
  double float_value = 0;        // Kind::Float (fraction, exponent or out of u64/i64 range)
  std::string text;              // Kind::String: decoded; numbers: the literal as written
  std::vector<Node> items;       // Kind::Array
  std::vector<std::pair<std::string, Node>> members;  // Kind::Object, document order
  std::vector<Position> key_ends;                     // Kind::Object: where each member's key ended
  Position begin;                                     // first byte of the value
  Position end;                                       // last byte of the value

  // The last member with this key, or nullptr.
  const Node* find(std::string_view key) const;
};

// Nesting deeper than this fails instead of exhausting the stack.
inline constexpr int kDepthLimit = 128;

// True when the arrays and objects of a JSON text nest deeper than `limit`
// (brackets inside strings do not count). A cheap look before any decoding.
bool nested_deeper_than(std::string_view text, int limit = kDepthLimit);

// Parses one JSON value surrounded only by blanks (space, tab, LF, CR).
// A byte-order mark is not blank: it fails with "expected value".
Result<Node, ParseError> parse_strict(std::string_view text);

// How a type error names what it found: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe_found(const Node& node);

// "invalid type: <found>, expected <wanted>"
std::string invalid_type(const Node& node, std::string_view wanted);

// The first key that occurs twice in an object node, or nullptr. The member
// returned is the repeat, where a reader meets the duplicate.
const std::pair<std::string, Node>* first_duplicate(const Node& object);

// Converts to a generic value (a duplicate key keeps its last value).
nlohmann::json to_value(const Node& node);

}  // namespace tw::json
