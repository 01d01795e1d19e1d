#include "base/json_fast_read.h"

#include <simdjson.h>

#include <algorithm>

namespace tw::json {
namespace {

constexpr std::size_t kSmallText = 1 << 20;

// simdjson reads "-0" and "0" both as the signed integer 0, while nlohmann
// keeps "-0" signed and "0" unsigned. A text holding a minus sign followed by
// a lone zero is left to the usual reader (inside a string this costs only
// the speed).
bool may_hold_negative_zero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos;
       at = text.find("-0", at + 1)) {
    const std::size_t next = at + 2;
    if (next == text.size()) return true;
    const char c = text[next];
    if (!(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != 'E') return true;
  }
  return false;
}

// Builds the nlohmann value; false when the nesting passes the limit.
bool convert(simdjson::dom::element element, Value& out, int depth_left) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      simdjson::dom::array array;
      if (depth_left == 0 || element.get(array) != simdjson::SUCCESS) return false;
      out = Value::array();
      auto& items = out.get_ref<Value::array_t&>();
      for (simdjson::dom::element item : array) {
        items.emplace_back();
        if (!convert(item, items.back(), depth_left - 1)) return false;
      }
      return true;
    }
    case element_type::OBJECT: {
      simdjson::dom::object object;
      if (depth_left == 0 || element.get(object) != simdjson::SUCCESS) return false;
      out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      for (simdjson::dom::key_value_pair member : object) {
        // A repeated key keeps its last value, as with nlohmann.
        Value& slot = members[std::string(member.key)];
        slot = Value();
        if (!convert(member.value, slot, depth_left - 1)) return false;
      }
      return true;
    }
    case element_type::STRING: {
      std::string_view text;
      if (element.get(text) != simdjson::SUCCESS) return false;
      out = std::string(text);
      return true;
    }
    case element_type::INT64: {
      std::int64_t value = 0;
      if (element.get(value) != simdjson::SUCCESS) return false;
      // Non-negative integers are unsigned in nlohmann's reading.
      if (value >= 0)
        out = static_cast<std::uint64_t>(value);
      else
        out = value;
      return true;
    }
    case element_type::UINT64: {
      std::uint64_t value = 0;
      if (element.get(value) != simdjson::SUCCESS) return false;
      out = value;
      return true;
    }
    case element_type::DOUBLE: {
      double value = 0;
      if (element.get(value) != simdjson::SUCCESS) return false;
      out = value;
      return true;
    }
    case element_type::BOOL: {
      bool value = false;
      if (element.get(value) != simdjson::SUCCESS) return false;
      out = value;
      return true;
    }
    case element_type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

}  // namespace

void release_fast_reader_buffers() {
  if (thread_parser().capacity() > kSmallText) thread_parser() = simdjson::dom::parser();
}

std::optional<Value> read_fast(std::string_view text, int depth_limit) {
  if (may_hold_negative_zero(text)) return std::nullopt;
  // Deeper nesting stops the parser early; the exact limit is kept below.
  const std::size_t max_depth = static_cast<std::size_t>(depth_limit) + 2;
  // A thread keeps its parser's buffers from call to call: a run of large
  // texts then reuses the same memory instead of fresh pages each time. The
  // buffers of a large text are dropped as soon as a small one comes, or when
  // the run has ended (release_fast_reader_buffers).
  simdjson::dom::parser& parser = thread_parser();
  if (text.size() <= kSmallText) release_fast_reader_buffers();
  if (parser.max_depth() != max_depth &&
      parser.allocate(std::max(parser.capacity(), text.size()), max_depth) != simdjson::SUCCESS)
    return std::nullopt;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  Value out;
  if (!convert(root, out, depth_limit)) return std::nullopt;
  return out;
}

}  // namespace tw::json
