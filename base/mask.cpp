#include "base/mask.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace tw::mask {

namespace {

constexpr std::array<std::string_view, 4> kCredentialWords = {"token", "secret", "password", "key"};
constexpr std::array<std::string_view, 4> kCredentialShortWords = {"auth", "sig", "pwd", "passwd"};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// Where a URL, or a value inside one, ends when it stands in running text.
bool ends_url_text(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' ||
         c == '\\';
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool names_credential(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  if (std::any_of(kCredentialWords.begin(), kCredentialWords.end(),
                  [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
    return true;
  // Short words count only whole ("x-auth", "sig", "_pwd"; never "author").
  std::size_t begin = 0;
  while (begin <= lower.size()) {
    const std::size_t end = std::min(lower.find_first_of("_-.", begin), lower.size());
    const std::string_view word = std::string_view(lower).substr(begin, end - begin);
    if (std::find(kCredentialShortWords.begin(), kCredentialShortWords.end(), word) !=
        kCredentialShortWords.end())
      return true;
    begin = end + 1;
  }
  return false;
}

std::string api_key(std::string_view key) {
  std::vector<std::size_t> starts;  // byte offsets of the key's characters
  for (std::size_t i = 0; i < key.size(); ++i)
    if ((static_cast<unsigned char>(key[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() < 12) return "****";
  return std::string(key.substr(0, starts[4])) + "..." +
         std::string(key.substr(starts[starts.size() - 4]));
}

namespace {

// A name standing on its own ("token=..." in running text, ":_authToken=" in
// an npm setting) counts only when it is one of these: a longer name holding
// a credential word ("platform_key", "has_token") is mostly no secret.
bool is_bare_credential(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kBareNames = {
      "token", "access_token", "refresh_token", "auth",     "_auth",  "_authtoken", "authtoken",
      "sig",   "pwd",          "passwd",        "password", "secret", "api_key"};
  const std::string lower = text::ascii_lower(name);
  return std::find(kBareNames.begin(), kBareNames.end(), lower) != kBareNames.end();
}

bool is_query_separator(char c) {
  return c == '?' || c == '&' || c == '#' || c == ';';
}

// Credential values of `name=value` pairs: after "?", "&", "#" or ";" any
// name that names a credential, elsewhere only the bare names above.
std::string parameter_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool starts_name = i == 0 || !is_name_char(text[i - 1]);
    std::size_t name_end = i;
    while (starts_name && name_end < text.size() && is_name_char(text[name_end]))
      ++name_end;
    if (name_end == i || name_end >= text.size() || text[name_end] != '=') {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i, name_end - i);
    const bool in_query = i > 0 && is_query_separator(text[i - 1]);
    if (!(in_query ? names_credential(name) : is_bare_credential(name))) {
      out.append(name);
      i = name_end;
      continue;
    }
    std::size_t value_end = name_end + 1;
    while (value_end < text.size() && !ends_url_text(text[value_end]) &&
           !is_query_separator(text[value_end]) && (in_query || text[value_end] != ','))
      ++value_end;
    out.append(text.substr(i, name_end + 1 - i));
    if (value_end > name_end + 1) out += kHidden;  // nothing to hide otherwise
    i = value_end;
  }
  return out;
}

// Whether the "//" at `at` opens an authority: after a valid scheme ("x://"),
// or on its own at the start of a text or a value ("//user:pass@host").
bool opens_authority(std::string_view text, std::size_t at, std::size_t copied) {
  if (at == 0) return true;
  const char before = text[at - 1];
  if (before == ':') {
    std::size_t scheme = at - 1;
    while (scheme > copied && is_scheme_char(text[scheme - 1]))
      --scheme;
    return scheme != at - 1 && is_letter(text[scheme]);
  }
  return ends_url_text(before) || before == '=' || before == '(' || before == '[' || before == ',';
}

// User information of every authority ("scheme://user:pass@host",
// "//user:pass@host") shown as "***".
std::string user_info(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t sep = text.find("//"); sep != std::string_view::npos;
       sep = text.find("//", sep + 2)) {
    if (!opens_authority(text, sep, copied)) continue;
    const std::size_t authority = sep + 2;
    std::size_t end = authority;
    while (end < text.size() && !ends_url_text(text[end]) && text[end] != '/' && text[end] != '?' &&
           text[end] != '#')
      ++end;
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos || at == 0) continue;
    out.append(text.substr(copied, authority - copied));
    out += kHidden;
    copied = authority + at;  // from the "@" on
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string credentials(std::string_view text) {
  return parameter_values(user_info(text));
}

SecretSet::SecretSet(std::initializer_list<std::string_view> secrets) {
  for (auto s : secrets)
    add(s);
}

void SecretSet::add(std::string_view secret) {
  if (secret.empty() || contains(secret)) return;
  auto at = std::find_if(secrets_.begin(), secrets_.end(),
                         [&](const std::string& s) { return s.size() < secret.size(); });
  secrets_.insert(at, std::string(secret));
}

void SecretSet::add(const SecretSet& other) {
  for (const auto& s : other.secrets_)
    add(s);
}

bool SecretSet::contains(std::string_view secret) const {
  return std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end();
}

std::string SecretSet::apply(std::string_view text, std::string_view shown) const {
  // URLs first, so that a secret inside a parameter name never hides the
  // parameter from the query rule.
  const std::string masked = credentials(text);
  std::string out;
  std::size_t i = 0;
  while (true) {
    // The earliest occurrence of any secret; the longest one where several
    // begin at the same place.
    std::size_t best = std::string::npos;
    std::size_t best_len = 0;
    for (const auto& s : secrets_) {
      const std::size_t at = masked.find(s, i);
      if (at < best) {
        best = at;
        best_len = s.size();
      }
    }
    if (best == std::string::npos) break;
    out.append(masked, i, best - i);
    out += shown;
    i = best + best_len;
  }
  out.append(masked, i);
  return out;
}

}  // namespace tw::mask
