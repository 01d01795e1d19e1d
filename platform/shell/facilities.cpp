/*
 * Holds four optional parts of the program, each a Facility behind a factory function. Factories
 * only store their arguments; the work happens in setup, which receives the App. The
 * single-instance part may end the process there, while the others register operations for the
 * page's calls. Those handlers run after setup has returned, so they capture what they need by
 * value or shared pointer.
 */
#include "platform/shell/facilities.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/host/environment.h"
#include "platform/shell/autostart.h"
#include "platform/shell/open_target.h"
#include "platform/shell/single_instance.h"

namespace tw::shell {

namespace {

// Set up first of all: a second start hands over and ends here, before the
// log file is opened or any window exists.
class SingleInstance final : public Facility {
 public:
  SingleInstance(SecondInstanceHook hook, std::vector<std::string> args)
      : hook_(std::move(hook)), args_(std::move(args)) {}
  std::string_view name() const override { return "single-instance"; }
  // Returns only when this process may go on: as the instance that holds the guard, or unguarded
  // when there is no runtime folder. In the other roles the process exits here.
  Status setup(App& app) override {
    auto dir = host::runtime_dir();
    if (!dir) return {};  // no private runtime folder: run unguarded
    std::error_code ec;
    // If the working directory cannot be read, `ec` takes the error and the folder is handed over
    // as an empty string instead of an exception.
    HandOver self{args_, std::filesystem::current_path(ec).string()};
    // The callback does not run the hook itself but posts it to the app, with the hook and the
    // message copied into the task, since both must outlast the callback. `app` is held by
    // reference and so must outlive the guard.
    guard_ = InstanceGuard::acquire(*dir, app.context().identity.identifier, self,
                                    [&app, hook = hook_](HandOver message) {
                                      app.post([&app, hook, message] {
                                        if (hook) hook(app, message.args, message.cwd);
                                      });
                                    });
    // The running instance has accepted the arguments and folder, so this start counts as a
    // success and exits with 0; the blocked case below exits with 1.
    if (guard_->role() == InstanceGuard::Role::HandedOver) exit_process(0);
    if (guard_->role() == InstanceGuard::Role::Blocked) {
      // Another instance holds the guard: never run beside it, even when it
      // could not be reached.
      std::fprintf(stderr, "%s is already running and did not take over this start: %s\n",
                   app.context().identity.product_name.c_str(), guard_->failure().c_str());
      exit_process(1);
    }
    return {};
  }

 private:
  SecondInstanceHook hook_;
  std::vector<std::string> args_;
  // A member rather than a local of setup, so that the guard lives as long as the facility.
  std::unique_ptr<InstanceGuard> guard_;
};

class LogFacility final : public Facility {
 public:
  explicit LogFacility(std::function<Result<log::Config>(const AppContext&)> make)
      : make_(std::move(make)) {}
  std::string_view name() const override { return "log"; }
  Status setup(App& app) override {
    // The configuration is made here and not in the factory because it needs the app's context. If
    // making or applying it fails, setup ends before the page's log operation is added.
    auto config = make_(app.context());
    if (!config) return err(config.error());
    auto st = log::configure(*config);
    if (!st) return st;
    // The page writes to the program's log through this operation.
    app.operations().add("plugin:log|log", [](OpCall& call) {
      // Info stands when the level is missing, not an integer or outside 1 to 5. A level of 4
      // reads index 3, which is Warn.
      log::Level level = log::Level::Info;
      if (auto it = call.args.find("level"); it != call.args.end() && it->is_number_integer()) {
        // 1 trace, 2 debug, 3 info, 4 warn, 5 error
        static constexpr log::Level kByNumber[] = {log::Level::Trace, log::Level::Debug,
                                                   log::Level::Info, log::Level::Warn,
                                                   log::Level::Error};
        int n = it->get<int>();
        if (n >= 1 && n <= 5) level = kByNumber[n - 1];
      }
      // The target is fixed here, so the page cannot write under another one. The level is tested
      // first, which spares reading the message when it would be dropped.
      static constexpr std::string_view kFrontendTarget = "tidewick_app_lib::frontend";
      if (log::enabled(level, kFrontendTarget))
        log::write(level, kFrontendTarget, text_arg(call.args, "message"));
      // Answered the same way whether or not the line was written, so the page's promise settles
      // in both cases.
      call.responder->resolve("null");
    });
    return {};
  }

 private:
  std::function<Result<log::Config>(const AppContext&)> make_;
};

class ShellOpen final : public Facility {
 public:
  explicit ShellOpen(std::shared_ptr<host::Opener> opener) : opener_(std::move(opener)) {}
  std::string_view name() const override { return "shell"; }
  Status setup(App& app) override {
    // The handler keeps its own share of the opener, so it does not depend on this facility
    // staying alive.
    app.operations().add("plugin:shell|open", [opener = opener_](OpCall& call) {
      auto target = text_arg(call.args, "path");
      if (target.empty()) {
        call.responder->reject_text("invalid args `path` for command `open`: expected a string");
        return;
      }
      // The target has to pass this check before the opener sees it; a refusal goes back to the
      // page with the check's own words.
      if (auto allowed = check_open_target(target); !allowed) {
        call.responder->reject_text(allowed.error());
        return;
      }
      // The opener's result becomes the answer, so a failure to open reaches the page as well.
      answer_status(call, opener->open(target));
    });
    return {};
  }

 private:
  std::shared_ptr<host::Opener> opener_;
};

class Autostart final : public Facility {
 public:
  explicit Autostart(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string_view name() const override { return "autostart"; }
  Status setup(App& app) override {
    auto config = host::config_dir();
    std::error_code ec;
    // This link names the running executable by its full path, so the entry depends neither on how
    // the program was called nor on the working directory.
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The three handlers share one entry. Without a config folder it is built on an empty path and
    // would point to a relative "autostart" folder, so each handler looks at `usable` before
    // touching it.
    auto entry = std::make_shared<AutostartEntry>(
        config.value_or(std::filesystem::path()), app.context().identity.identifier,
        app.context().identity.product_name, program, args_);
    bool usable = config.has_value();
    app.operations().add("plugin:autostart|is_enabled", [entry, usable](OpCall& call) {
      // Without a config folder the question still has an answer, false, whereas enable and
      // disable below report an error.
      call.responder->resolve(usable && entry->is_enabled() ? "true" : "false");
    });
    app.operations().add("plugin:autostart|enable", [entry, usable](OpCall& call) {
      answer_status(call,
                    usable ? entry->enable() : Status(err("cannot find the user's config folder")));
    });
    app.operations().add("plugin:autostart|disable", [entry, usable](OpCall& call) {
      answer_status(
          call, usable ? entry->disable() : Status(err("cannot find the user's config folder")));
    });
    return {};
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

// An empty hook is allowed: a second start is still taken over, but nothing is called for it.
std::unique_ptr<Facility> single_instance(SecondInstanceHook on_second_instance,
                                          std::vector<std::string> args) {
  return std::make_unique<SingleInstance>(std::move(on_second_instance), std::move(args));
}
std::unique_ptr<Facility> log_facility(std::function<Result<log::Config>(const AppContext&)> make) {
  return std::make_unique<LogFacility>(std::move(make));
}
std::unique_ptr<Facility> shell_open(std::shared_ptr<host::Opener> opener) {
  return std::make_unique<ShellOpen>(std::move(opener));
}
// `launch_args` follow the program on the entry's Exec line, each quoted separately, so a start at
// login receives them as given here.
std::unique_ptr<Facility> autostart(std::vector<std::string> launch_args) {
  return std::make_unique<Autostart>(std::move(launch_args));
}

}  // namespace tw::shell
