#pragma once
// Records read from strict JSON documents: fields matched by exact key, keys
// nobody names skipped, a key given twice refused, required fields checked,
// and every problem reported where reading met it, in the reader's wording
// ("missing field `slug` at line 1 column 2").
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_strict.h"
#include "base/result.h"

namespace tw::json {

template <typename T>
using Decoded = Result<T, ParseError>;

template <typename T>
Decoded<T> fail(std::string description, Position at) {
  return Decoded<T>::failure(ParseError{std::move(description), at});
}

// A reader stops after a scalar it cannot use, but only peeks at the opening
// bracket of an array or object.
Position type_error_at(const Node& n);

template <typename T>
Decoded<T> wrong_type(const Node& n, std::string_view wanted) {
  return fail<T>(invalid_type(n, wanted), type_error_at(n));
}

Decoded<std::string> read_string(const Node& n);
Decoded<bool> read_bool(const Node& n);
// Non-negative integers only: a fraction ("3.0") or a negative number fails.
Decoded<std::uint64_t> read_u64(const Node& n);
// Signed integers within the type's range; a fraction or an exponent fails.
Decoded<std::int64_t> read_i64(const Node& n);
Decoded<std::int32_t> read_i32(const Node& n);
// Any number, integer or not.
Decoded<double> read_f64(const Node& n);

// One field of a record: its key, whether it may be absent (absent and null
// are the same then), and how its value is taken.
struct Field {
  std::string_view key;
  bool optional;
  std::function<std::optional<ParseError>(const Node&)> take;
};

// Decodes a record named `name` from an object (or from an array holding the
// fields in order), member by member in document order.
std::optional<ParseError> read_record(const Node& n, std::string_view name,
                                      std::span<Field> fields);

// The record read into `value`, or the problem met while reading it.
template <typename T>
Decoded<T> record_or(T value, std::optional<ParseError> problem) {
  if (problem) return Decoded<T>::failure(std::move(*problem));
  return value;
}

// Stores a decoded value into `out`, or gives the problem.
template <typename T, typename Read>
std::function<std::optional<ParseError>(const Node&)> into(T& out, Read read) {
  return [&out, read](const Node& n) -> std::optional<ParseError> {
    auto r = read(n);
    if (!r) return r.error();
    out = std::move(r.value());
    return std::nullopt;
  };
}

template <typename T, typename Read>
auto optional_of(Read read) {
  return [read](const Node& n) -> Decoded<std::optional<T>> {
    auto r = read(n);
    if (!r) return Decoded<std::optional<T>>::failure(r.error());
    return std::optional<T>(std::move(r.value()));
  };
}

template <typename T, typename Read>
auto sequence_of(Read read) {
  return [read](const Node& n) -> Decoded<std::vector<T>> {
    if (n.kind != Node::Kind::Array) return wrong_type<std::vector<T>>(n, "a sequence");
    std::vector<T> out;
    out.reserve(n.items.size());
    for (const auto& item : n.items) {
      auto r = read(item);
      if (!r) return Decoded<std::vector<T>>::failure(r.error());
      out.push_back(std::move(r.value()));
    }
    return out;
  };
}

// Parses `text` and decodes it with `read`, reporting "<description> at line
// N column M". The value is read first: a problem inside it is met before any
// characters that follow it.
Result<void> decode_document(std::string_view text,
                             const std::function<std::optional<ParseError>(const Node&)>& read);

}  // namespace tw::json
