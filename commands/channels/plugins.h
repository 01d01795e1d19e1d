#pragma once
// Channel plug-ins: npm packages that the platform's tool installs into the
// platform. Each routine is one call of the tool's "plugins" verb; the
// package names and ids come from the page's channel catalogue.
#include <string>

#include "base/events.h"
#include "base/json.h"
#include "base/result.h"

namespace tw::commands::channels {

// "plugins list --json", captured.
Result<std::string> plugins_list();
// "plugins install|uninstall|enable|disable <package or id>", streamed.
Result<std::string> plugins_install(EventSink& events, const std::string& package);
Result<std::string> plugins_uninstall(EventSink& events, const std::string& id);
Result<std::string> plugins_enable(EventSink& events, const std::string& id);
Result<std::string> plugins_disable(EventSink& events, const std::string& id);

// The commands. A package or id beginning with "-" is refused ("invalid
// plugin package", "invalid plugin id") before the tool runs.
Result<json::Value> list_plugins();
Result<std::string> install_channel_plugin(EventSink& events, const std::string& package);
Result<bool> uninstall_channel_plugin(EventSink& events, const std::string& id);
Result<bool> enable_channel_plugin(EventSink& events, const std::string& id);
Result<bool> disable_channel_plugin(EventSink& events, const std::string& id);

}  // namespace tw::commands::channels
