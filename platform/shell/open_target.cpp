#include "platform/shell/open_target.h"

#include <array>
#include <cctype>
#include <string>

namespace tw::shell {

namespace {

// The scheme as an address parser reads it: a letter, then letters, digits,
// "+", "-" or "."; lower-cased. Empty when the target has none.
std::string scheme_of(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(target[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

}  // namespace

Status check_open_target(std::string_view target) {
  static constexpr std::array<std::string_view, 3> kAllowed = {"http", "https", "mailto"};
  std::string scheme = scheme_of(target);
  for (auto allowed : kAllowed)
    if (scheme == allowed) return {};
  return err("only http, https and mailto addresses can be opened: " + std::string(target));
}

}  // namespace tw::shell
