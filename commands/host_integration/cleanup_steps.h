#pragma once
// The six steps that remove an old installation of the platform: its
// processes, its npm global package, its configuration folders, its install
// folder, its scheduled tasks and its entries in the user's `Path`. Each
// step reports on "deploy:log" and answers how many things it found or
// removed; none fails, whatever it meets.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.h"
#include "base/log.h"
#include "base/result.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "platform/host/registry_store.h"
#include "platform/host/task_scheduler.h"

namespace tw::commands::host_integration {

inline constexpr log::Target kCleanupLog{"tidewick_app_lib::commands::cleanup"};

// What the clean-up asks of the machine besides the user's folders; tests
// put fakes in its place.
class CleanupHost {
 public:
  virtual ~CleanupHost() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual std::uint16_t gateway_port() = 0;
  // The process listening on the port, and whether it is the platform's own.
  virtual std::optional<sdk::PortHolder> port_holder(std::uint16_t port) = 0;
  // Ends exactly that process; true when it was ended.
  virtual bool kill_process(const host::ProcessEntry& process) = 0;
  // Ends the platform's own processes that are not in `ended` yet (see
  // sdk/own_processes.h), adding them; answers how many.
  virtual std::uint32_t end_own_processes(sdk::EndedSet& ended) = 0;
  virtual host::TaskScheduler& scheduler() = 0;
  // The old installation's tools folder, taken once when the clean-up starts
  // (its record goes with the configuration folders).
  virtual std::optional<std::filesystem::path> own_tools() = 0;
  virtual Result<host::RegistryStore> user_registry() = 0;
};

// The machine's own: the platform configuration's Gateway port, the port
// and process tables, the user's scheduler and registry store.
std::unique_ptr<CleanupHost> system_cleanup_host();

// HOME, else USERPROFILE, when it names an absolute folder: an empty or
// relative value counts as no home, so that nothing is looked for relative
// to the working folder.
std::optional<std::filesystem::path> user_home_dir();

// Bytes below `dir`: lengths as the entries report them, links counted as
// links and never followed; what cannot be read counts 0.
std::uint64_t dir_size_bytes(const std::filesystem::path& dir);

// Bytes as megabytes with one decimal, the nearest tenth, ties to even ("0.2"
// for 262,144 bytes).
std::string megabytes_text(std::uint64_t bytes);

// Whether `text`, lower-cased, contains `needle` (lower-case ASCII).
bool contains_no_case(std::string_view text, std::string_view needle);

// The task names of a scheduler listing: the first field of every line after
// the header, without its surrounding double quotes.
std::vector<std::string> task_names(std::string_view listing);

// A task of a scheduler listing: its name and the command it runs (the
// "Task To Run" column; empty when the listing has none).
struct ScheduledTask {
  std::string name;
  std::string command;
};
std::vector<ScheduledTask> scheduled_tasks(std::string_view listing);

std::uint32_t cleanup_stop_processes(EventSink& events, CleanupHost& host);
std::uint32_t cleanup_npm_global(EventSink& events);
std::uint32_t cleanup_config_dirs(EventSink& events);
std::uint32_t cleanup_install_dirs(EventSink& events);
// Removes the tasks whose name holds "tidewick" and that run the platform's
// own command for the installation's `tools` (sdk::runs_platform_command);
// without a tools folder nothing is the platform's.
std::uint32_t cleanup_scheduled_tasks(EventSink& events, host::TaskScheduler& scheduler,
                                      const std::optional<std::filesystem::path>& tools);
std::uint32_t cleanup_user_path(EventSink& events, CleanupHost& host);

}  // namespace tw::commands::host_integration
