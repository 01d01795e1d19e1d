#pragma once
// Finding fixed ASCII phrases in tool output regardless of letter case.
#include <initializer_list>
#include <string>
#include <string_view>

namespace tw::sdk {

// The text lower-cased for finding ASCII phrases in it. Besides the ASCII
// letters only two characters lower-case to ASCII: KELVIN SIGN (to "k") and
// LATIN CAPITAL LETTER I WITH DOT ABOVE (to "i" + U+0307); they are mapped so.
// Every other character cannot take part in an ASCII match either way (no
// byte of a multi-byte UTF-8 sequence is ASCII), so it is kept as it is.
std::string lower_for_phrase_search(std::string_view text);

// Whether `lowered` (from `lower_for_phrase_search`) holds any of the phrases,
// which must be lower-case ASCII.
bool contains_any(std::string_view lowered, std::initializer_list<std::string_view> phrases);

}  // namespace tw::sdk
