#pragma once
// The registry line of an npm configuration file (`.npmrc`).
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
// line in order; line endings become LF. The file is replaced atomically.
// Errors are the texts the deploy log shows.
Status write_npmrc_registry(const std::string& path, const std::string& url);

}  // namespace tw::commands::deploy
