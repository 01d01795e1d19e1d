#include "base/json_quote.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

#include "base/json.h"

namespace tw::json {
namespace {

constexpr std::size_t kWrapRoom = 32;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any byte of the word is zero (exact as a yes/no answer).
constexpr std::uint64_t has_zero(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighs;
}

// Whether any byte of the word needs an escape: below 0x20, '"' or '\\'.
constexpr bool needs_escape(std::uint64_t word) {
  return ((word - kOnes * 0x20) & ~word & kHighs) != 0 || has_zero(word ^ (kOnes * '"')) != 0 ||
         has_zero(word ^ (kOnes * '\\')) != 0;
}

constexpr bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

std::string quote(std::string_view text) {
  // The writer's own replacement of broken UTF-8 is the rule; such texts take it.
  if (!simdjson::validate_utf8(text.data(), text.size())) return to_text(Value(std::string(text)));
  std::string out;
  // A little room to spare, so that a caller can wrap the text (the bridge's
  // answer envelope) without a second buffer.
  out.reserve(text.size() + 2 + kWrapRoom);
  out.push_back('"');
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (!needs_escape(word)) {
        i += sizeof word;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(data[i]);
    if (needs_escape(c)) {
      out.append(data + run_start, i - run_start);
      append_escape(out, c);
      run_start = i + 1;
    }
    ++i;
  }
  out.append(data + run_start, size - run_start);
  out.push_back('"');
  return out;
}

}  // namespace tw::json
