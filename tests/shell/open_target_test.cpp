/*
 * Runs check_open_target over a table of addresses: http, https and mailto pass, the other rows
 * are refused with an error that repeats the target.
 */
#include "platform/shell/open_target.h"

#include <gtest/gtest.h>

namespace tw::shell {
namespace {

TEST(OpenTarget, OnlyWebAndMailAddressesPass) {
  // The scheme is matched without regard to case, but it must start at the first character and end
  // in a colon: a leading space, colon or digit is refused, and so is a bare https.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/guide.html?lang=en", true},
      {"http://127.0.0.1:18789/", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:help@example.com", true},
      {"file:///etc/passwd", false},
      {"/home/user/kzqtidewick", false},
      {"kzqtidewick", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"smb://host/share", false},
      {"x-scheme-handler:whatever", false},
      {"https", false},
      {":https://example.com", false},
      {" https://example.com", false},
      {"1http://example.com", false},
      {"", false},
  };
  for (const auto& [target, allowed] : cases) {
    auto r = check_open_target(target);
    EXPECT_EQ(r.ok(), allowed) << target;
    if (!r.ok()) {
      EXPECT_EQ(r.error(),
                std::string("only http, https and mailto addresses can be opened: ") + target);
    }
  }
}

}  // namespace
}  // namespace tw::shell
