#include "platform/shell/facilities.h"

#include <utility>

namespace tw::shell {

namespace {

std::string arg_text(const json::Value& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The hand-over to a running instance arrives with the shell-lifecycle work;
// until then every start runs as the only instance.
class SingleInstance final : public Facility {
 public:
  explicit SingleInstance(SecondInstanceHook hook) : hook_(std::move(hook)) {}
  std::string_view name() const override { return "single-instance"; }
  Status setup(App&) override { return {}; }

 private:
  SecondInstanceHook hook_;
};

class LogFacility final : public Facility {
 public:
  explicit LogFacility(std::function<Result<log::Config>(const AppContext&)> make)
      : make_(std::move(make)) {}
  std::string_view name() const override { return "log"; }
  Status setup(App& app) override {
    auto config = make_(app.context());
    if (!config) return err(config.error());
    auto st = log::configure(*config);
    if (!st) return st;
    // The page writes to the program's log through this operation.
    app.operations().add("plugin:log|log", [](OpCall& call) {
      log::Level level = log::Level::Info;
      if (auto it = call.args.find("level"); it != call.args.end() && it->is_number_integer()) {
        // 1 trace, 2 debug, 3 info, 4 warn, 5 error
        static constexpr log::Level kByNumber[] = {log::Level::Trace, log::Level::Debug,
                                                   log::Level::Info, log::Level::Warn,
                                                   log::Level::Error};
        int n = it->get<int>();
        if (n >= 1 && n <= 5) level = kByNumber[n - 1];
      }
      static constexpr std::string_view kFrontendTarget = "tidewick_app_lib::frontend";
      if (log::enabled(level, kFrontendTarget))
        log::write(level, kFrontendTarget, arg_text(call.args, "message"));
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
    app.operations().add("plugin:shell|open", [opener = opener_](OpCall& call) {
      auto target = arg_text(call.args, "path");
      if (target.empty()) {
        call.responder->reject_text("invalid args `path` for command `open`: expected a string");
        return;
      }
      auto st = opener->open(target);
      if (st)
        call.responder->resolve("null");
      else
        call.responder->reject_text(st.error());
    });
    return {};
  }

 private:
  std::shared_ptr<host::Opener> opener_;
};

// Native dialogs arrive with the shell-lifecycle work; the page's own alert
// and confirm boxes are already native through the web view.
class Dialogs final : public Facility {
 public:
  std::string_view name() const override { return "dialog"; }
  Status setup(App& app) override {
    for (const char* op : {"ask", "confirm", "message", "open", "save"}) {
      std::string name = std::string("plugin:dialog|") + op;
      app.operations().add(name, [name](OpCall& call) {
        call.responder->reject_text(name + " is not available in this build yet");
      });
    }
    return {};
  }
};

class Autostart final : public Facility {
 public:
  explicit Autostart(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string_view name() const override { return "autostart"; }
  Status setup(App& app) override {
    app.operations().add("plugin:autostart|is_enabled",
                         [](OpCall& call) { call.responder->resolve("false"); });
    for (const char* op : {"enable", "disable"}) {
      std::string name = std::string("plugin:autostart|") + op;
      app.operations().add(name, [name](OpCall& call) {
        call.responder->reject_text(name + " is not available in this build yet");
      });
    }
    return {};
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

std::unique_ptr<Facility> single_instance(SecondInstanceHook on_second_instance) {
  return std::make_unique<SingleInstance>(std::move(on_second_instance));
}
std::unique_ptr<Facility> log_facility(std::function<Result<log::Config>(const AppContext&)> make) {
  return std::make_unique<LogFacility>(std::move(make));
}
std::unique_ptr<Facility> shell_open(std::shared_ptr<host::Opener> opener) {
  return std::make_unique<ShellOpen>(std::move(opener));
}
std::unique_ptr<Facility> dialogs() {
  return std::make_unique<Dialogs>();
}
std::unique_ptr<Facility> autostart(std::vector<std::string> launch_args) {
  return std::make_unique<Autostart>(std::move(launch_args));
}

}  // namespace tw::shell
