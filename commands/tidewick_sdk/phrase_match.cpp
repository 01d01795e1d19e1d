/*
 * Prepares text once by lower-casing it, so that contains_any can test many phrases with plain
 * substring searches.
 */
#include "commands/tidewick_sdk/phrase_match.h"

namespace tw::sdk {

std::string lower_for_phrase_search(std::string_view text) {
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";      // U+212A
  constexpr std::string_view kDottedCapitalI = "\xC4\xB0";  // U+0130
  constexpr std::string_view kDottedSmallI = "i\xCC\x87";   // i + U+0307
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    // Replacements change the length: the Kelvin sign shrinks from three bytes to one, the dotted
    // capital grows from two to three. Offsets in the result therefore do not map back to the
    // input.
    if (rest.starts_with(kKelvin)) {
      out += 'k';
      i += kKelvin.size();
    } else if (rest.starts_with(kDottedCapitalI)) {
      out += kDottedSmallI;
      i += kDottedCapitalI.size();
    } else {
      char c = text[i++];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

bool contains_any(std::string_view lowered, std::initializer_list<std::string_view> phrases) {
  for (auto p : phrases)
    if (lowered.find(p) != std::string_view::npos) return true;
  return false;
}

}  // namespace tw::sdk
