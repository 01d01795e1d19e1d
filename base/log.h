#pragma once
// The logging facade. Every record has a level and a target that names its
// module ("tidewick_app_lib", "tidewick_app_lib::commands::<module>", ...);
// records go to the configured sinks (standard output and the rotating
// `logs.log`) as one line each.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tw::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// Module names of the platform layers whose records are kept only from Warn on.
inline constexpr std::string_view kHttpProtocolModule = "tidewick_app_lib::http::protocol";
inline constexpr std::string_view kHttpRequestModule = "tidewick_app_lib::http::request";
inline constexpr std::string_view kWindowModule = "tidewick_app_lib::shell::window";
inline constexpr std::string_view kWebViewModule = "tidewick_app_lib::shell::webview";

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Config {
  std::filesystem::path directory;  // empty: no file output
  std::string base_name = "logs";
  std::uint64_t max_file_bytes = 5'000'000;
  std::size_t rotated_files_kept = 5;
  Level level = Level::Info;
  std::vector<std::pair<std::string, Level>> module_levels;
  bool to_stdout = true;
  Clock clock;  // empty: the system clock (used for record times and rotated names)
};

// The settings the program runs with: the file in `directory`, level Info and
// the four platform modules at Warn.
Config program_config(std::filesystem::path directory);

// Replaces the sinks and levels. Fails when the log file cannot be set up.
Status configure(const Config& config);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);
void flush();

// A named target; cheap to copy, usually a file-level constant.
class Target {
 public:
  constexpr explicit Target(std::string_view name) : name_(name) {}
  std::string_view name() const { return name_; }

  template <typename... A>
  void error(fmt::format_string<A...> f, A&&... a) const {
    emit(Level::Error, f, std::forward<A>(a)...);
  }
  template <typename... A>
  void warn(fmt::format_string<A...> f, A&&... a) const {
    emit(Level::Warn, f, std::forward<A>(a)...);
  }
  template <typename... A>
  void info(fmt::format_string<A...> f, A&&... a) const {
    emit(Level::Info, f, std::forward<A>(a)...);
  }
  template <typename... A>
  void debug(fmt::format_string<A...> f, A&&... a) const {
    emit(Level::Debug, f, std::forward<A>(a)...);
  }

 private:
  template <typename... A>
  void emit(Level level, fmt::format_string<A...> f, A&&... a) const {
    if (!enabled(level, name_)) return;
    write(level, name_, fmt::format(f, std::forward<A>(a)...));
  }
  std::string_view name_;
};

inline constexpr Target kApp{"tidewick_app_lib"};

}  // namespace tw::log
