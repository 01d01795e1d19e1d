/*
 * Reduces an address to its origin in one normal form, so that two origins can be compared as
 * plain text.
 */
#include "commands/account/service.h"

namespace tw::commands::account {

std::string origin_of(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The host starts after the last "@", so "user:pw@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (authority.empty()) return {};
  std::string out = scheme + "://" + std::string(authority);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A page's origin leaves out its scheme's default port.
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if ((scheme == "http" && out.ends_with(":80")) || (scheme == "https" && out.ends_with(":443")))
    out.resize(out.rfind(':'));
  return out;
}

}  // namespace tw::commands::account
