#include "base/text.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace tw::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kCutMark = "...(截断)";
constexpr char kEsc = '\x1B';

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is not one.
// `*consumed` is set to the length of its maximal subpart (at least 1), so that
// a broken sequence turns into exactly one replacement character.
std::size_t decode_at(std::string_view s, std::size_t pos, std::size_t* consumed) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  *consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // continuation byte, C0/C1 overlong lead or F5..FF
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    *consumed = i + 1;
  }
  return need + 1;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t code_point(std::string_view seq) {
  const auto b0 = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1) return b0;
  char32_t c = b0 & (0xFF >> (seq.size() + 1));
  for (std::size_t i = 1; i < seq.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
  }
  return c;
}

// Byte length of the white space character that starts at `pos`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  std::size_t consumed = 0;
  const std::size_t len = decode_at(s, pos, &consumed);
  if (len == 0) return 0;
  return is_white_space(code_point(s.substr(pos, len))) ? len : 0;
}

// Byte length of the white space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // White space characters are at most three bytes long.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    const std::size_t start = end - len;
    if (is_continuation(static_cast<unsigned char>(s[start]))) continue;
    return white_space_at(s, start) == len ? len : 0;
  }
  return 0;
}

// Length of the start of a character at the end of `s` that the bytes so far
// leave unfinished (a lead byte and fitting continuation bytes), or 0.
std::size_t unfinished_tail(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const std::size_t start = s.size() - back;
    const auto b = static_cast<unsigned char>(s[start]);
    if (is_continuation(b)) continue;
    if (b < 0xC2 || b > 0xF4) return 0;
    std::size_t consumed = 0;
    return decode_at(s, start, &consumed) == 0 && consumed == back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = white_space_at(s, begin);
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t len = white_space_before(s, end);
    if (len == 0) break;
    end -= len;
  }
  return s.substr(begin, end - begin);
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t len = decode_at(bytes, pos, &consumed);
    if (len > 0) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      out.append(kReplacement);
      pos += consumed;
    }
  }
  return out;
}

std::string shown(const std::filesystem::path& p) {
  return lossy_utf8(p.string());
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t len = decode_at(bytes, pos, &consumed);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string Utf8StreamDecoder::feed(std::string_view piece) {
  held_.append(piece);
  const std::size_t keep = unfinished_tail(held_);
  std::string out = lossy_utf8(std::string_view(held_).substr(0, held_.size() - keep));
  held_.erase(0, held_.size() - keep);
  return out;
}

std::string Utf8StreamDecoder::finish() {
  std::string out = lossy_utf8(held_);
  held_.clear();
  return out;
}

std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> lines;
  while (!s.empty()) {
    const std::size_t lf = s.find('\n');
    std::string_view line = s.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    s.remove_prefix(lf + 1);
  }
  return lines;
}

std::size_t floor_char_boundary(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  // A character is at most four bytes, so a boundary lies within three steps
  // back; on broken input the cut simply stays where it was asked.
  for (std::size_t back = 0; back <= 3 && back <= at; ++back) {
    if (!is_continuation(static_cast<unsigned char>(s[at - back]))) return at - back;
  }
  return at;
}

std::string cut_for_log(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return std::string(s);
  std::string out(s.substr(0, floor_char_boundary(s, limit)));
  out.append(kCutMark);
  return out;
}

std::string strip_ansi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != kEsc) {
      out.push_back(s[i++]);
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '[') {
      // A control sequence runs up to and including the first ASCII letter;
      // one cut off by the end of the text is dropped whole.
      std::size_t j = i + 2;
      while (j < s.size() && !((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z'))) {
        ++j;
      }
      i = j < s.size() ? j + 1 : s.size();
      continue;
    }
    ++i;  // any other ESC goes alone; what follows it is ordinary text
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace tw::text
