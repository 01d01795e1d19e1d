#include "app/run.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "app/command_registry.h"
#include "app/setup.h"
#include "app/window_rules.h"
#include "base/log.h"
#include "base/runtime.h"
#include "platform/host/environment.h"
#include "platform/host/job_processes.h"
#include "platform/host/opener.h"
#include "platform/shell/context_thread.h"
#include "platform/shell/embedded.h"
#include "platform/shell/facilities.h"

namespace tw::app {

namespace {

constexpr int kFatalExit = 101;
// How long the end of the program waits for synchronous calls still running
// off the window's thread (a settings write, a version query).
constexpr auto kPendingCallsLimit = std::chrono::seconds(5);

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  shell::exit_process(kFatalExit);
}

// Whatever still runs for a job (npm and its scripts, doctor and version runs)
// ends with the program, quit from the tray or after an exit request alike;
// the Gateway, started detached, goes on. A killed program leaves this to the
// watchdog of job_processes.h.
void end_jobs() {
  if (auto ended = host::end_job_processes())
    log::kApp.info("[exit] 已结束 {} 个任务子进程", ended);
}

// Logs go to "<local data>/<identifier>/logs/logs.log" and standard output.
Result<log::Config> log_settings(const shell::AppContext& context) {
  auto base = host::local_data_dir();
  if (!base) return err("cannot find the folder for the log files");
  return log::program_config(*base / context.identity.identifier / "logs");
}

}  // namespace

void run(int argc, char** argv) {
  static const std::vector<std::string> args(argv, argv + argc);
  static const HostServices services = system_host_services();
  static const cmd::CommandTable table = build_command_table(services);

  shell::Builder builder;
  builder
      .plugin(shell::single_instance(
          [](shell::App& app, std::vector<std::string>, std::string) { on_second_instance(app); },
          args))
      .plugin(shell::log_facility(log_settings))
      .plugin(shell::shell_open(services.opener))
      .plugin(shell::dialogs())
      .plugin(shell::autostart({"--minimized"}));
  builder.setup([](shell::App& app) { return setup_app(app, args); })
      .on_window_event(on_window_event)
      .invoke_handler([](shell::App& app, cmd::Invocation invocation) {
        cmd::Context context{&app.handle(), &Runtime::shared(), &app.state()};
        return dispatch_command(table, std::move(invocation), context);
      });

  std::optional<shell::AppContext> context;
  auto started = shell::run_on_sized_thread("tw-gen-context", shell::kContextThreadStack, [&] {
    auto built = shell::generate_context(shell::embedded_data());
    if (!built) throw std::runtime_error(built.error());
    context = std::move(*built);
  });
  if (!started) fatal(started.error());
  if (!*started) fatal("the generated application context failed during creation");

  auto code = builder.run(std::move(*context));
  if (!code) {
    // A failed set-up step speaks for itself ("Failed to setup app: ...").
    const std::string& why = code.error();
    fatal(why.starts_with("Failed to setup app: ")
              ? why
              : "error while running tidewick application: " + why);
  }
  if (!table.wait_for_blocking_calls(kPendingCallsLimit))
    log::kApp.warn("[exit] 仍有同步命令未完成，不再等待");
  end_jobs();
  shell::exit_process(*code);
}

}  // namespace tw::app
