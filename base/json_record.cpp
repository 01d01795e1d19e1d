/*
 * Turns nodes from the strict parser into typed values and records, and words each mismatch as a
 * ParseError with its position. decode_document drives the work: it parses the text and passes the
 * root node to the caller's reader, which can use read_record to hand members to the `take`
 * functions of its fields. The scalar readers return a Decoded value and convert no strings or
 * booleans into numbers. Reading ends at the first problem, so fields taken before it may already
 * have been stored.
 */
#include "base/json_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tw::json {

namespace {

// The byte offset of a position (the byte where reading stopped).
std::size_t offset_of(std::string_view text, Position at) {
  std::size_t line_start = 0;
  for (std::size_t line = 1; line < at.line; ++line) {
    const auto lf = text.find('\n', line_start);
    if (lf == std::string_view::npos) return text.size();
    line_start = lf + 1;
  }
  return std::min(text.size(), line_start + (at.column > 0 ? at.column - 1 : 0));
}

}  // namespace

Position type_error_at(const Node& n) {
  return n.kind == Node::Kind::Array || n.kind == Node::Kind::Object ? n.begin : n.end;
}

Decoded<std::string> read_string(const Node& n) {
  if (n.kind != Node::Kind::String) return wrong_type<std::string>(n, "a string");
  return n.text;
}

Decoded<bool> read_bool(const Node& n) {
  if (n.kind != Node::Kind::Bool) return wrong_type<bool>(n, "a boolean");
  return n.boolean;
}

Decoded<std::uint64_t> read_u64(const Node& n) {
  if (n.kind == Node::Kind::Uint) return n.uint_value;
  if (n.kind == Node::Kind::Int)
    return fail<std::uint64_t>(
        fmt::format("invalid value: integer `{}`, expected u64", n.int_value), n.end);
  return wrong_type<std::uint64_t>(n, "u64");
}

namespace {

template <typename Int>
Decoded<Int> read_signed(const Node& n, std::string_view wanted) {
  // The limit is compared as unsigned, before the cast, so a large value cannot wrap: 2147483648
  // read as i32 is refused instead of turning negative.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (n.kind == Node::Kind::Uint) {
    if (n.uint_value <= kMax) return static_cast<Int>(n.uint_value);
    return fail<Int>(fmt::format("invalid value: integer `{}`, expected {}", n.uint_value, wanted),
                     n.end);
  }
  if (n.kind == Node::Kind::Int) {
    if (n.int_value >= std::numeric_limits<Int>::min()) return static_cast<Int>(n.int_value);
    return fail<Int>(fmt::format("invalid value: integer `{}`, expected {}", n.int_value, wanted),
                     n.end);
  }
  return wrong_type<Int>(n, wanted);
}

}  // namespace

Decoded<std::int64_t> read_i64(const Node& n) {
  return read_signed<std::int64_t>(n, "i64");
}

Decoded<std::int32_t> read_i32(const Node& n) {
  return read_signed<std::int32_t>(n, "i32");
}

// Integers beyond 2^53 may be rounded to the nearest double.
Decoded<double> read_f64(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Uint:
      return static_cast<double>(n.uint_value);
    case Node::Kind::Int:
      return static_cast<double>(n.int_value);
    case Node::Kind::Float:
      return n.float_value;
    default:
      return wrong_type<double>(n, "f64");
  }
}

std::optional<ParseError> read_record(const Node& n, std::string_view name,
                                      std::span<Field> fields) {
  const std::string wanted = fmt::format("struct {}", name);
  if (n.kind == Node::Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t m = 0; m < n.members.size(); ++m) {
      const auto& [key, value] = n.members[m];
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].key != key) continue;
        // Relies on key_ends running parallel to members. An optional field given as null also
        // counts as seen, so repeating its key is still refused.
        if (seen[f]) return ParseError{fmt::format("duplicate field `{}`", key), n.key_ends[m]};
        seen[f] = true;
        if (fields[f].optional && value.kind == Node::Kind::Null) break;
        if (auto p = fields[f].take(value)) return p;
        break;
      }
    }
    // Runs after all members were read, so a bad value is reported ahead of a missing field; of
    // several missing ones, the first in declared order is named.
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (!seen[f] && !fields[f].optional)
        return ParseError{fmt::format("missing field `{}`", fields[f].key), n.end};
    return std::nullopt;
  }
  if (n.kind == Node::Kind::Array) {
    const auto expected = fmt::format("{} with {} elements", wanted, fields.size());
    // Position alone decides here, so even optional fields need an item, if only null: two items
    // for three fields give "invalid length 2".
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f >= n.items.size())
        return ParseError{fmt::format("invalid length {}, expected {}", f, expected), n.end};
      const Node& value = n.items[f];
      if (fields[f].optional && value.kind == Node::Kind::Null) continue;
      if (auto p = fields[f].take(value)) return p;
    }
    if (n.items.size() > fields.size())
      return ParseError{"trailing characters", n.items[fields.size()].begin};
    return std::nullopt;
  }
  return ParseError{invalid_type(n, wanted), type_error_at(n)};
}

Result<void> decode_document(std::string_view text,
                             const std::function<std::optional<ParseError>(const Node&)>& read) {
  auto doc = parse_strict(text);
  if (!doc) {
    // Matches the parser's wording exactly; changing that text there would disable the second pass
    // below.
    if (doc.error().description != "trailing characters") return err(doc.error().to_string());
    // The cut drops the byte where reading stopped and all after it, leaving just the value.
    // `read` may therefore succeed and fill its targets although the call still fails with the
    // trailing characters error.
    auto value_only = parse_strict(text.substr(0, offset_of(text, doc.error().at)));
    if (value_only)
      if (auto problem = read(value_only.value())) return err(problem->to_string());
    return err(doc.error().to_string());
  }
  if (auto problem = read(doc.value())) return err(problem->to_string());
  return {};
}

}  // namespace tw::json
