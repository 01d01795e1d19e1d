#pragma once
// How credentials are hidden in every text the program shows: log lines,
// progress events and error texts. One rule per kind of secret: API keys
// and tokens we know (`SecretSet`, `api_key`), and credentials that show by
// their form (`credentials`, which every log line, deploy line and error
// text goes through).
#include <string>
#include <string_view>
#include <vector>

namespace tw::mask {

inline constexpr std::string_view kHidden = "***";

// Whether a parameter or option name names a credential: it holds "token",
// "secret", "password" or "key" in any letter case, or has "auth", "sig",
// "pwd" or "passwd" as a whole word (between "_", "-" and ".").
bool names_credential(std::string_view name);

// The display form of an API key: "****" for keys under 12 characters (a
// shorter key would show most of itself), else its first four characters,
// "..." and its last four.
std::string api_key(std::string_view key);

// `text` with every credential that shows by its form replaced by "***":
// - the user information of an address, with a scheme or without one
//   ("https://***@host/", "//***@host/");
// - the value of every `name=value` after "?", "&", "#" or ";" whose name
//   names a credential ("/#token=***", "?key=***&a=1", "&sig=***");
// - the value of a bare `token=`, `auth=`, `sig=`, `pwd=`, `password=`,
//   `secret=` (and the like) standing on its own in running text or an npm
//   setting ("token=***", "//host/:_authToken=***").
std::string credentials(std::string_view text);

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

  // `credentials` masks the text first, then each occurrence of a
  // secret (the longest first where they overlap) becomes `shown`.
  std::string apply(std::string_view text, std::string_view shown = kHidden) const;

 private:
  std::vector<std::string> secrets_;  // longest first
};

}  // namespace tw::mask
