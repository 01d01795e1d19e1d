#pragma once
// The facilities the program registers, in its order: single-instance guard,
// log, shell-open, dialogs, start at login.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/host/opener.h"
#include "platform/shell/shell_app.h"

namespace tw::shell {

using SecondInstanceHook =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

// `args` are this process's arguments (the program's path first), handed to
// the running instance when there is one.
std::unique_ptr<Facility> single_instance(SecondInstanceHook on_second_instance,
                                          std::vector<std::string> args);
// The log settings are made from the context, since the log folder is named
// by the application identifier.
std::unique_ptr<Facility> log_facility(std::function<Result<log::Config>(const AppContext&)> make);
std::unique_ptr<Facility> shell_open(std::shared_ptr<host::Opener> opener);
// Native message boxes and file choosers on the main thread.
std::unique_ptr<Facility> dialogs();
std::unique_ptr<Facility> autostart(std::vector<std::string> launch_args);

}  // namespace tw::shell
