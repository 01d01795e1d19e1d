/*
 * Turns a list of search path entries into an environment.d file that appends them to PATH, or
 * removes the file when no entry is usable.
 */
#include <string>
#include <system_error>
#include <vector>

#include "platform/host/app_identity.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"
#include "platform/host/session_environment.h"

namespace tw::host {

namespace fs = std::filesystem;

namespace {

bool writable_entry(std::string_view entry) {
  if (entry.empty() || entry.front() != '/') return false;
  for (unsigned char c : entry) {
    if (c < 0x20 || c == 0x7f) return false;
    // A colon is refused too, since with another separator it could sit inside an entry and would
    // split it in two in PATH.
    if (c == '$' || c == '\\' || c == '"' || c == '\'' || c == '`' || c == ':') return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> session_environment_file() {
  auto config = config_dir();
  if (!config) return std::nullopt;
  return *config / "environment.d" / (std::string(app_identifier()) + ".conf");
}

Status publish_user_path(const fs::path& file, std::string_view user_path, char separator) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // The bound includes the size, so an empty list or a trailing separator yields one last empty
  // entry, which writable_entry drops.
  while (start <= user_path.size()) {
    std::size_t end = user_path.find(separator, start);
    if (end == std::string_view::npos) end = user_path.size();
    std::string_view entry = user_path.substr(start, end - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
      entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
      entry.remove_suffix(1);
    if (writable_entry(entry)) entries.emplace_back(entry);
    start = end + 1;
  }
  if (entries.empty()) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so repeating this succeeds.
    fs::remove(file, ec);
    if (ec) return err(ec.message());
    return {};
  }
  // With ';' as separator, "/a; b;/c" gives PATH=${PATH}:/a:/c, because "b" is not absolute.
  std::string text = "# The user's search path additions, for new sessions.\nPATH=${PATH}";
  for (const auto& e : entries)
    text += ":" + e;
  text += "\n";
  if (auto made = make_directories(file.parent_path(), 0755); !made) return err(made.error().text);
  return write_file_atomic(file, text);
}

}  // namespace tw::host
