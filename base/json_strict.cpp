#include "base/json_strict.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "base/text.h"

namespace tw::json {
namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kOutOfRange = "number out of range";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";

// Thrown inside the reader only; parse_strict turns it into a ParseError.
struct Stop {
  std::string description;
  std::size_t consumed;  // bytes consumed when reading stopped
};

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Node parse_document() {
    Node root;
    parse_value(root);
    if (skip_blanks()) stop_peek("trailing characters");
    return root;
  }

  // Line and column of the point where `consumed` bytes have been read.
  Position position_of(std::size_t consumed) const {
    const std::size_t lf = consumed == 0 ? std::string_view::npos : s_.rfind('\n', consumed - 1);
    const std::size_t line_start = lf == std::string_view::npos ? 0 : lf + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) {
      if (s_[i] == '\n') ++line;
    }
    return Position{line, consumed - line_start};
  }

 private:
  // Errors found after consuming the offending byte point at it; errors found
  // by looking ahead point at the byte looked at.
  [[noreturn]] void stop(const char* description) const { throw Stop{description, i_}; }
  [[noreturn]] void stop_peek(const char* description) const {
    throw Stop{description, std::min(s_.size(), i_ + 1)};
  }

  int peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }

  // Skips blanks; true when a byte follows them.
  bool skip_blanks() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
      ++i_;
      if (c == '\n') {
        ++line_;
        line_start_ = i_;
      }
    }
    return false;
  }

  // Fast form of position_of for points on the current line (values never
  // contain a raw line feed, only the blanks between them do).
  Position here(std::size_t consumed) const { return Position{line_, consumed - line_start_}; }

  void parse_value(Node& node) {
    if (!skip_blanks()) stop_peek(kEofValue);
    node.begin = here(i_ + 1);
    switch (s_[i_]) {
      case 'n':
        ++i_;
        parse_ident("ull");
        node.kind = Node::Kind::Null;
        break;
      case 't':
        ++i_;
        parse_ident("rue");
        node.kind = Node::Kind::Bool;
        node.boolean = true;
        break;
      case 'f':
        ++i_;
        parse_ident("alse");
        node.kind = Node::Kind::Bool;
        break;
      case '"':
        ++i_;
        node.kind = Node::Kind::String;
        node.text = parse_string();
        break;
      case '[':
        enter();
        parse_array(node);
        leave();
        break;
      case '{':
        enter();
        parse_object(node);
        leave();
        break;
      default:
        if (s_[i_] == '-' || is_digit(s_[i_])) {
          parse_number(node);
          break;
        }
        stop_peek("expected value");
    }
    node.end = here(i_);
  }

  void enter() {
    if (--depth_left_ == 0) stop_peek("recursion limit exceeded");
  }
  void leave() { ++depth_left_; }

  void parse_ident(std::string_view rest) {
    for (const char expected : rest) {
      if (i_ == s_.size()) stop(kEofValue);
      if (s_[i_++] != expected) stop("expected ident");
    }
  }

  void parse_array(Node& node) {
    node.kind = Node::Kind::Array;
    ++i_;  // '['
    for (bool first = true;; first = false) {
      if (!skip_blanks()) stop_peek("EOF while parsing a list");
      if (s_[i_] == ']') break;
      if (!first) {
        if (s_[i_] != ',') stop_peek("expected `,` or `]`");
        ++i_;
        if (!skip_blanks()) stop_peek(kEofValue);
        if (s_[i_] == ']') stop_peek("trailing comma");
      }
      node.items.emplace_back();
      parse_value(node.items.back());
    }
    ++i_;  // ']'
  }

  void parse_object(Node& node) {
    node.kind = Node::Kind::Object;
    ++i_;  // '{'
    for (bool first = true;; first = false) {
      if (!skip_blanks()) stop_peek("EOF while parsing an object");
      if (s_[i_] == '}') break;
      if (!first) {
        if (s_[i_] != ',') stop_peek("expected `,` or `}`");
        ++i_;
        if (!skip_blanks()) stop_peek(kEofValue);
        if (s_[i_] == '}') stop_peek("trailing comma");
      }
      if (s_[i_] != '"') stop_peek("key must be a string");
      ++i_;
      std::string key = parse_string();
      node.key_ends.push_back(here(i_));
      if (!skip_blanks()) stop_peek("EOF while parsing an object");
      if (s_[i_] != ':') stop_peek("expected `:`");
      ++i_;
      node.members.emplace_back(std::move(key), Node{});
      parse_value(node.members.back().second);
    }
    ++i_;  // '}'
  }

  // Reads the rest of a string whose opening quote was consumed.
  std::string parse_string() {
    std::string out;
    std::size_t start = i_;
    for (;;) {
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' &&
             static_cast<unsigned char>(s_[i_]) >= 0x20) {
        ++i_;
      }
      if (i_ == s_.size()) stop(kEofString);
      const char c = s_[i_];
      out.append(s_.substr(start, i_ - start));
      ++i_;
      if (c == '"') break;
      if (c != '\\') stop("control character (\\u0000-\\u001F) found while parsing a string");
      parse_escape(out);
      start = i_;
    }
    if (!text::is_valid_utf8(out)) stop("invalid unicode code point");
    return out;
  }

  void parse_escape(std::string& out) {
    if (i_ == s_.size()) stop(kEofString);
    switch (s_[i_++]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        parse_unicode_escape(out);
        break;
      default:
        stop("invalid escape");
    }
  }

  std::uint32_t parse_hex4() {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      stop(kEofString);
    }
    std::uint32_t value = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(s_[i_++]);
      valid = valid && h >= 0;
      value = (value << 4) | static_cast<std::uint32_t>(h & 0xF);
    }
    if (!valid) stop("invalid escape");
    return value;
  }

  // Strings must be valid Unicode: surrogates only come as a proper pair.
  void parse_unicode_escape(std::string& out) {
    const std::uint32_t first = parse_hex4();
    if (first >= 0xDC00 && first <= 0xDFFF) stop(kLoneSurrogate);
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(out, first);
      return;
    }
    for (const char expected : {'\\', 'u'}) {
      if (i_ == s_.size()) stop(kEofString);
      if (s_[i_++] != expected) stop("unexpected end of hex escape");
    }
    const std::uint32_t second = parse_hex4();
    if (second < 0xDC00 || second > 0xDFFF) stop(kLoneSurrogate);
    append_utf8(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
  }

  void parse_number(Node& node) {
    const std::size_t start = i_;
    const bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (i_ == s_.size()) stop(kEofValue);
    const char lead = s_[i_++];
    if (!is_digit(lead)) stop(kInvalidNumber);

    std::uint64_t significand = static_cast<std::uint64_t>(lead - '0');
    bool is_float = false;  // fraction, exponent or too many digits for u64
    bool all_zero = lead == '0';
    if (lead == '0') {
      if (is_digit(peek_or_null())) stop_peek(kInvalidNumber);  // one leading zero only
    } else {
      read_digits(significand, is_float, all_zero);
    }
    if (peek_or_null() == '.') {
      ++i_;
      const std::size_t first_digit = i_;
      read_digits(significand, is_float, all_zero);
      if (i_ == first_digit) stop_peek(i_ < s_.size() ? kInvalidNumber : kEofValue);
      is_float = true;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
      ++i_;
      is_float = true;
      read_exponent(all_zero);
    }

    node.text = std::string(s_.substr(start, i_ - start));
    if (!is_float) {
      if (!negative) {
        node.kind = Node::Kind::Uint;
        node.uint_value = significand;
        return;
      }
      // -0 and magnitudes beyond i64 stay floating point, as a strict reader does.
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (significand != 0 && significand <= kMinMagnitude) {
        node.kind = Node::Kind::Int;
        node.int_value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(significand);
        return;
      }
    }
    node.kind = Node::Kind::Float;
    node.float_value = to_double(node.text);
  }

  void read_digits(std::uint64_t& significand, bool& overflowed, bool& all_zero) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek_or_null())) {
      const auto digit = static_cast<std::uint64_t>(s_[i_++] - '0');
      all_zero = all_zero && digit == 0;
      if (overflowed || significand > (kMax - digit) / 10) {
        overflowed = true;
        continue;
      }
      significand = significand * 10 + digit;
    }
  }

  // Reads the exponent after 'e'. An exponent too large for 32 bits is out of
  // range unless it can only make the value zero.
  void read_exponent(bool zero_significand) {
    bool positive = true;
    if (peek_or_null() == '+' || peek_or_null() == '-') positive = s_[i_++] == '+';
    if (i_ == s_.size()) stop(kEofValue);
    if (!is_digit(s_[i_++])) stop(kInvalidNumber);
    std::int64_t exponent = s_[i_ - 1] - '0';
    while (is_digit(peek_or_null())) {
      exponent = exponent * 10 + (s_[i_++] - '0');
      if (exponent > std::numeric_limits<std::int32_t>::max()) {
        if (!zero_significand && positive) stop(kOutOfRange);
        while (is_digit(peek_or_null()))
          ++i_;
        return;
      }
    }
  }

  double to_double(std::string_view literal) const {
    double value = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec != std::errc::result_out_of_range) return value;
    // Out of range both ways: too large is an error, too small is zero.
    if (decimal_magnitude(literal) > 0) stop(kOutOfRange);
    return literal.front() == '-' ? -0.0 : 0.0;
  }

  // The k for which the literal's value is about 0.d * 10^k (d non-zero).
  static std::int64_t decimal_magnitude(std::string_view literal) {
    std::int64_t integer_digits = 0;
    std::int64_t leading_zeros = 0;
    bool seen_non_zero = false;
    bool in_fraction = false;
    std::size_t i = literal.front() == '-' ? 1 : 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
      if (literal[i] == '.') {
        in_fraction = true;
        continue;
      }
      if (!in_fraction) ++integer_digits;
      if (literal[i] != '0') seen_non_zero = true;
      if (!seen_non_zero) ++leading_zeros;
    }
    std::int64_t exponent = 0;
    if (i < literal.size()) {
      const std::string_view exp = literal.substr(i + 1);
      const bool minus = exp.front() == '-';
      const std::size_t from = exp.front() == '+' || minus ? 1 : 0;
      for (std::size_t k = from; k < exp.size() && exponent < (std::int64_t{1} << 40); ++k) {
        exponent = exponent * 10 + (exp[k] - '0');
      }
      if (minus) exponent = -exponent;
    }
    return integer_digits - leading_zeros + exponent;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  int depth_left_ = kDepthLimit;
};

// Shortest round-trip digits, written in plain decimal notation for moderate
// magnitudes (always with a decimal point) and in exponent form otherwise:
// 1.0, 1000.0, 0.001, 1e16, 1.5e-7.
std::string format_float(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string sign;
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c == '-') sign = "-";
    if (is_digit(c)) digits.push_back(c);
  }
  int exp10 = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                  exp_text.data() + exp_text.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // value = 0.<digits> * 10^kk
  const int k = kk - length;
  if (k >= 0 && kk <= 16)
    return sign + digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  if (kk > 0 && kk <= 16) return sign + digits.substr(0, kk) + "." + digits.substr(kk);
  if (kk > -5 && kk <= 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  const std::string mantissa = length == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
  return sign + mantissa + "e" + std::to_string(kk - 1);
}

// Quotes a text the way a debug print does: quotes, backslashes and control
// characters escaped, everything else kept.
std::string quote_text(std::string_view raw) {
  const std::string valid = text::lossy_utf8(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
      // C1 control characters U+0080..U+009F
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[i + 1]));
      ++i;
    } else {
      out.push_back(valid[i]);
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string ParseError::to_string() const {
  return fmt::format("{} at line {} column {}", description, at.line, at.column);
}

const Node* Node::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

bool nested_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Result<Node, ParseError> parse_strict(std::string_view text) {
  Reader reader(text);
  try {
    return reader.parse_document();
  } catch (const Stop& stop) {
    return Result<Node, ParseError>::failure(
        ParseError{stop.description, reader.position_of(stop.consumed)});
  }
}

std::string describe_found(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Int:
      return fmt::format("integer `{}`", node.int_value);
    case Node::Kind::Uint:
      return fmt::format("integer `{}`", node.uint_value);
    case Node::Kind::Float:
      return "floating point `" + format_float(node.float_value) + "`";
    case Node::Kind::String:
      return "string " + quote_text(node.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "null";
}

std::string invalid_type(const Node& node, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", describe_found(node), wanted);
}

const std::pair<std::string, Node>* first_duplicate(const Node& object) {
  if (object.kind != Node::Kind::Object) return nullptr;
  std::set<std::string_view> seen;
  for (const auto& member : object.members) {
    if (!seen.insert(member.first).second) return &member;
  }
  return nullptr;
}

nlohmann::json to_value(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Bool:
      return node.boolean;
    case Node::Kind::Int:
      return node.int_value;
    case Node::Kind::Uint:
      return node.uint_value;
    case Node::Kind::Float:
      return node.float_value;
    case Node::Kind::String:
      return node.text;
    case Node::Kind::Array: {
      auto array = nlohmann::json::array();
      for (const auto& item : node.items)
        array.push_back(to_value(item));
      return array;
    }
    case Node::Kind::Object: {
      auto object = nlohmann::json::object();
      for (const auto& [key, value] : node.members)
        object[key] = to_value(value);
      return object;
    }
  }
  return nullptr;
}

}  // namespace tw::json
