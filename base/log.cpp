#include "base/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>
#include <shared_mutex>

#include "base/mask.h"
#include "base/rotating_file_sink.h"

namespace tw::log {

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// Levels are ordered from the most to the least severe.
bool passes(Level record, Level threshold) {
  return static_cast<int>(record) <= static_cast<int>(threshold);
}

bool module_matches(std::string_view target, std::string_view module) {
  return target == module ||
         (target.size() > module.size() && target.substr(0, module.size()) == module &&
          target.substr(module.size(), 2) == "::");
}

struct Core {
  std::shared_mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;
  Level level = Level::Info;
  std::vector<std::pair<std::string, Level>> module_levels;
  Clock clock;

  Core() { sinks.push_back(make_stdout()); }

  static spdlog::sink_ptr make_stdout() {
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_formatter(make_formatter());
    return sink;
  }

  static std::unique_ptr<spdlog::formatter> make_formatter() {
    return std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%l][%n] %v",
                                                       spdlog::pattern_time_type::local);
  }
};

Core& core() {
  static Core c;
  return c;
}

}  // namespace

Config program_config(std::filesystem::path directory) {
  Config c;
  c.directory = std::move(directory);
  for (auto m : {kHttpProtocolModule, kHttpRequestModule, kWindowModule, kWebViewModule})
    c.module_levels.emplace_back(std::string(m), Level::Warn);
  return c;
}

Status configure(const Config& config) {
  std::vector<spdlog::sink_ptr> sinks;
  if (config.to_stdout) sinks.push_back(Core::make_stdout());
  if (!config.directory.empty()) {
    auto file = RotatingFileSink::open(config.directory, config.base_name, config.max_file_bytes,
                                       config.rotated_files_kept, config.clock);
    if (!file) return err(file.error());
    file.value()->set_formatter(Core::make_formatter());
    sinks.push_back(file.value());
  }
  // Setting a module again replaces its earlier entry.
  std::vector<std::pair<std::string, Level>> modules;
  for (const auto& [name, level] : config.module_levels) {
    std::erase_if(modules, [&](const auto& m) { return m.first == name; });
    modules.emplace_back(name, level);
  }
  auto& c = core();
  std::unique_lock lock(c.mutex);
  for (auto& s : c.sinks)
    s->flush();
  c.sinks = std::move(sinks);
  c.level = config.level;
  c.module_levels = std::move(modules);
  c.clock = config.clock;
  return {};
}

bool enabled(Level level, std::string_view target) {
  auto& c = core();
  std::shared_lock lock(c.mutex);
  Level threshold = c.level;
  std::size_t best = 0;
  for (const auto& [module, module_level] : c.module_levels) {
    if (module.size() >= best && module_matches(target, module)) {
      threshold = module_level;
      best = module.size();
    }
  }
  return passes(level, threshold);
}

void write(Level level, std::string_view target, std::string_view message) {
  // Credentials inside URLs never reach a log, whoever wrote the line.
  const std::string shown = mask::credentials(message);
  auto& c = core();
  std::shared_lock lock(c.mutex);
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()),
                               to_spdlog(level), spdlog::string_view_t(shown.data(), shown.size()));
  if (c.clock) msg.time = c.clock();
  for (auto& sink : c.sinks) {
    try {
      sink->log(msg);
    } catch (...) {
      // A full disk must not take the program down with it.
    }
  }
}

void flush() {
  auto& c = core();
  std::shared_lock lock(c.mutex);
  for (auto& sink : c.sinks)
    sink->flush();
}

}  // namespace tw::log
