#pragma once
// The old-layout migration: older deployments kept the platform in
// tidewick/package; once the standard layout (tidewick/node_modules/tidewick)
// is complete and carries the target version, the old folder goes. Every
// outcome reaches the front end as "cn:migration-event" and deploy:log lines;
// nothing here fails the upgrade.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/events.h"

namespace tw::commands::upgrade {

inline constexpr const char* kMigrationEvent = "cn:migration-event";

enum class MigrationOutcome { NotNeeded, Attempt, Skipped, Completed, Failed, Anomaly };

// "not_needed", "attempt", "skipped", "completed", "failed", "anomaly".
std::string_view migration_outcome_name(MigrationOutcome outcome);

// Logs the outcome and emits {"detail", "outcome"} (keys in that order).
void report_migration_outcome(EventSink& app, MigrationOutcome outcome, std::string_view detail);

// What the migration asks of the rest of the program; the defaults are the
// SDK's forced removal and entry-script discovery.
struct MigrationHooks {
  std::function<bool(const std::filesystem::path&)> remove_dir;
  std::function<std::optional<std::filesystem::path>()> find_cli_entry;
};

// Runs the migration for the tools folder of the upgrade and its target version.
void migrate_old_layout(EventSink& app, const std::filesystem::path& tools_dir,
                        std::string_view target_version, const MigrationHooks& hooks = {});

}  // namespace tw::commands::upgrade
