#pragma once
// Text rules shared by every module that handles child output or user text.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::text {

// Removes leading and trailing Unicode white space (the White_Space property).
std::string_view trim(std::string_view s);

// A letter or digit in the Unicode sense: the Alphabetic property, or a number
// of any kind (decimal digits, letter-like and other numerals). Blanks of any
// width, symbols such as emoji, punctuation and separators are neither.
bool is_alphanumeric(char32_t c);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD the way
// a lossy decoder does (maximal subparts, one replacement each).
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// A path as a message shows it: its bytes decoded lossily.
std::string shown(const std::filesystem::path& p);

// Decodes a byte stream that arrives in pieces, lossily like lossy_utf8: the
// bytes of a character split between two pieces are held back and come out
// whole with the piece that completes it. The concatenated output equals
// lossy_utf8 of the concatenated input, wherever the pieces were cut.
class Utf8StreamDecoder {
 public:
  // The text of everything received so far that is complete.
  std::string feed(std::string_view piece);
  // The held bytes of a character the stream never completed, as U+FFFD
  // (empty when nothing is held); the decoder is empty afterwards.
  std::string finish();

 private:
  std::string held_;
};

// Splits at line feeds; a carriage return before a line feed is removed and a
// final line feed gives no empty last line. "" gives no lines.
std::vector<std::string> split_lines(std::string_view s);

// Cuts a text longer than `limit` bytes at the last character boundary at or
// before `limit` and appends "...(截断)".
std::string cut_for_log(std::string_view s, std::size_t limit = 2000);

// Removes terminal escape sequences: "ESC [" up to and including the first ASCII
// letter (to the end when none follows); any other ESC is dropped alone and the
// byte after it kept. Nothing else changes.
std::string strip_ansi(std::string_view s);

// Largest index <= at that is a UTF-8 character boundary of s.
std::size_t floor_char_boundary(std::string_view s, std::size_t at);

// The text with ASCII letters lowered; every other byte (UTF-8 included) stays,
// so the answer does not depend on the locale.
std::string ascii_lower(std::string_view s);

// Every occurrence of `from` replaced by `to`, left to right; an empty
// `from` changes nothing.
std::string replace_all(std::string s, std::string_view from, std::string_view to);

}  // namespace tw::text
