#pragma once
// The set-up hook, the tray's handlers and the lifecycle commands.
#include <memory>
#include <string>
#include <vector>

#include "base/command_table.h"
#include "platform/shell/shell_app.h"

namespace tw::app {

// The tray's three text items, shared with the commands.
struct TrayMenuItems {
  std::shared_ptr<shell::TrayIcon> tray;
};

Status setup_app(shell::App& app, const std::vector<std::string>& args);
void on_tray_menu_event(shell::App& app, const std::string& id);
void on_tray_activate(shell::App& app);
void on_second_instance(shell::App& app);

// update_tray_menu, request_exit and the start-flag queries.
void register_lifecycle_commands(cmd::CommandTable& table);

}  // namespace tw::app
