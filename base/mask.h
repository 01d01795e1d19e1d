#pragma once
// How credentials are hidden in every text the program shows: log lines,
// progress events and error texts. One rule per kind of secret: API keys
// and tokens we know (`SecretSet`, `api_key`), credentials inside URLs
// (`urls`) and credential parameters of a query (`query_values`).
#include <string>
#include <string_view>
#include <vector>

namespace tw::mask {

inline constexpr std::string_view kHidden = "***";

// Whether a parameter or option name names a credential: it holds "token",
// "secret", "password" or "key" in any letter case.
bool names_credential(std::string_view name);

// The display form of an API key: "****" for keys under 12 characters (a
// shorter key would show most of itself), else its first four characters,
// "..." and its last four.
std::string api_key(std::string_view key);

// Every `name=value` after "?", "&", "#" or ";" whose name names a
// credential has its value shown as "***" ("/#token=***", "?key=***&a=1").
std::string query_values(std::string_view text);

// Every URL in `text` ("scheme://...") with its user information shown as
// "***" ("https://***@host/"), and its credential query values masked.
std::string urls(std::string_view text);

// Secrets the program knows by value (an API key, the Gateway token), each
// shown as a replacement wherever it occurs in a text, whatever its length.
class SecretSet {
 public:
  SecretSet() = default;
  SecretSet(std::initializer_list<std::string_view> secrets);

  // Empty secrets are ignored.
  void add(std::string_view secret);
  void add(const SecretSet& other);
  bool empty() const { return secrets_.empty(); }
  bool contains(std::string_view secret) const;

  // URLs and query values are masked as above, then each occurrence of a
  // secret (the longest first where they overlap) becomes `shown`.
  std::string apply(std::string_view text, std::string_view shown = kHidden) const;

 private:
  std::vector<std::string> secrets_;  // longest first
};

}  // namespace tw::mask
