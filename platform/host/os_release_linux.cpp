/*
 * Picks VERSION_ID out of os-release text line by line, and tries the two usual places for that
 * text in order.
 */
#include "base/text.h"
#include "platform/host/files.h"
#include "platform/host/os_release.h"

namespace tw::host {

std::optional<std::string> os_version_id_of(std::string_view text) {
  for (const auto& line : text::split_lines(text)) {
    std::string_view l = text::trim(line);
    constexpr std::string_view kKey = "VERSION_ID=";
    if (l.substr(0, kKey.size()) != kKey) continue;
    std::string_view value = l.substr(kKey.size());
    // The size check keeps a lone quote from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> os_version_id() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto bytes = read_file(file);
    // The first readable file decides, even when it holds no VERSION_ID.
    if (bytes) return os_version_id_of(bytes.value());
  }
  return std::nullopt;
}

}  // namespace tw::host
