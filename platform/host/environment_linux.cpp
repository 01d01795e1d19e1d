/*
 * Works out the user's folders from environment variables, looking them up afresh on every call
 * and creating nothing. The values come through env_var, which treats text that is not UTF-8 as
 * unset. For the XDG folders, xdg takes the variable if it names an absolute folder, else a
 * fallback under home_folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/text.h"
#include "platform/host/app_identity.h"
#include "platform/host/environment.h"

namespace tw::host {

namespace fs = std::filesystem;

std::optional<std::string> env_var(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_dir() {
  if (auto h = env_var("HOME")) return h;
  return env_var("USERPROFILE");
}

std::optional<fs::path> absolute_folder(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  fs::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// An empty or relative HOME gives no folder here, and USERPROFILE is not tried in its place,
// because home_dir has already settled on HOME.
std::optional<fs::path> home_folder() {
  return absolute_folder(home_dir());
}

namespace {
// With HOME=/home/a, XDG_CONFIG_HOME=conf is relative and so ignored, and the result is
// /home/a/.config.
std::optional<fs::path> xdg(std::string_view var, const char* fallback) {
  if (auto v = absolute_folder(env_var(var))) return v;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}
}  // namespace

std::optional<fs::path> local_data_dir() {
  return xdg("XDG_STATE_HOME", ".local/state");
}
std::optional<fs::path> config_dir() {
  return xdg("XDG_CONFIG_HOME", ".config");
}
std::optional<fs::path> cache_dir() {
  return xdg("XDG_CACHE_HOME", ".cache");
}

Result<fs::path> app_data_dir() {
  auto base = xdg("XDG_DATA_HOME", ".local/share");
  if (!base) return err("neither XDG_DATA_HOME nor HOME names a folder");
  return *base / std::string(app_identifier());
}

std::optional<fs::path> runtime_dir() {
  auto v = env_var("XDG_RUNTIME_DIR");
  if (!v || v->empty()) return std::nullopt;
  struct stat st {};
  // Mode 0700 passes, as 0700 & 077 is 0; 0750 leaves 050 and is refused.
  if (::stat(v->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return std::nullopt;
  return fs::path(*v);
}

fs::path temp_dir() {
  if (auto v = env_var("TMPDIR"); v && !v->empty()) return fs::path(*v);
  return fs::path("/tmp");
}

}  // namespace tw::host
