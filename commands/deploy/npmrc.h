#pragma once
// The registry line of an npm configuration file (`.npmrc`).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A registry URL carrying credentials, as user information
// ("https://user:pass@host/npm/") or as a credential parameter of its query
// ("https://host/npm/?token=t"), split the way npm takes them: the URL
// without them (its path ending in "/", other parameters kept) for npm's
// command line, and npm's per-registry settings that carry them in its
// configuration file: "//host/npm/:_auth" = base64 of "user:pass" (both
// parts percent-decoded), "//host/npm/:_authToken" = the token
// (percent-decoded; "_auth=" in the query gives "_auth" as it is).
struct NpmSetting {
  std::string key;
  std::string value;
};
struct RegistryCredentials {
  std::string url;
  std::vector<NpmSetting> settings;
};
std::optional<RegistryCredentials> split_registry_credentials(std::string_view url);

// Whether a setting can be one line of the file: no line break, control
// character or blank in its key or value.
bool is_writable_setting(const NpmSetting& setting);

// Sets "<key>=<value>" in the file at `path` (a line of the same key is
// replaced, every other line kept); private and atomic as above. A setting
// that is not `is_writable_setting` is refused.
Status write_npmrc_setting(const std::string& path, std::string_view key, std::string_view value);

}  // namespace tw::commands::deploy
