#pragma once
// npm install of the platform package at a pinned version into its npm
// prefix: a cancellable run with progress stages for the deploy wizard and
// the tiered upgrade, and a plain run to the end.
#include <cstdint>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/events.h"
#include "base/result.h"
#include "commands/deploy/cancelled.h"
#include "commands/deploy/install_result.h"

namespace tw::commands::deploy {

inline constexpr const char* kNpmProgressEvent = "deploy:npm-progress";

// NPM_INSTALL_CANCELLED: set by `cancel_npm_install`, cleared by
// `reset_npm_install_cancel` and at the start of every cancellable run.
void cancel_npm_install();
void reset_npm_install_cancel();

void emit_npm_progress(EventSink& app, const std::string& stage, std::uint32_t count,
                       const std::optional<std::string>& current_package,
                       const std::string& message);

// Runs npm in its own process group and polls `node_modules` every 400 ms for
// progress. A cancel kills the whole group (lifecycle scripts included),
// removes `node_modules` and fails with exactly "cancelled".
Result<InstallResult> npm_install_cancellable(EventSink& app, const std::string& install_dir,
                                              const std::string& node_path,
                                              const std::string& version,
                                              const std::optional<std::string>& registry);

// The same npm command to its end, without progress events or cancellation.
Result<InstallResult> npm_install_plain(EventSink& app, const std::string& install_dir,
                                        const std::string& node_path, const std::string& version,
                                        const std::optional<std::string>& registry);

// install_tidewick_via_npm_progress, install_tidewick_via_npm,
// reset_npm_install_cancel, cancel_npm_install.
void register_npm_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
