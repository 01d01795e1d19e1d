#pragma once
// The registry line of an npm configuration file (`.npmrc`).
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::commands::deploy {

// Whether `url` may become a registry line: a single-line http(s) URL without
// control characters or white space. Anything else could smuggle further npm
// settings into the file.
bool is_writable_registry_url(std::string_view url);

// Replaces every top-level registry line of the file at `path` with
// "registry=<url without trailing slashes>" (appended last), keeping every other
// line in order; line endings become LF. The file is replaced atomically and
// is private to the user (it may hold credentials). Errors are the texts the
// deploy log shows.
Status write_npmrc_registry(const std::string& path, const std::string& url);

// A registry URL with user information ("https://user:pass@host/npm/") split
// the way npm takes it: the URL without the user information (ending in "/")
// for its command line, and npm's per-registry setting that carries the
// credentials in its configuration file ("//host/npm/:_auth" = base64 of
// "user:pass", both parts percent-decoded).
struct RegistryCredentials {
  std::string url;
  std::string setting_key;
  std::string setting_value;
};
std::optional<RegistryCredentials> split_registry_credentials(std::string_view url);

// Sets "<key>=<value>" in the file at `path` (a line of the same key is
// replaced, every other line kept); private and atomic as above.
Status write_npmrc_setting(const std::string& path, std::string_view key, std::string_view value);

}  // namespace tw::commands::deploy
