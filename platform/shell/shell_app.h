#pragma once
// The desktop shell as the rest of the program sees it: a builder that takes
// facilities and three hooks, then runs the window system with an application
// context. No GTK or WebKit type appears here.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.h"
#include "base/command_table.h"
#include "base/result.h"
#include "platform/shell/app_context.h"
#include "platform/shell/operations.h"
#include "platform/shell/tray.h"

namespace tw::shell {

enum class WindowEventKind { CloseRequested, Destroyed };

class WindowEvent {
 public:
  WindowEvent(WindowEventKind kind, std::string label) : kind_(kind), label_(std::move(label)) {}
  WindowEventKind kind() const { return kind_; }
  const std::string& label() const { return label_; }
  // Only meaningful for CloseRequested: the window stays open.
  void prevent_close() { prevented_ = true; }
  bool close_prevented() const { return prevented_; }

 private:
  WindowEventKind kind_;
  std::string label_;
  bool prevented_ = false;
};

// The running application. Methods other than handle() belong to the main thread.
class App {
 public:
  virtual ~App() = default;
  // Thread-safe: window operations and events are carried to the main loop.
  virtual AppHandle& handle() = 0;
  // Thread-safe: runs `fn` on the main loop.
  virtual void post(std::function<void()> fn) = 0;
  virtual const AppContext& context() const = 0;
  virtual cmd::StateRegistry& state() = 0;
  // Facilities add their shell operations here while they are set up.
  virtual OperationTable& operations() = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Makes the web view's own background fully transparent.
  virtual Status clear_webview_background(std::string_view label) = 0;
  // Main-thread window operations; an unknown label does nothing.
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  // Registers a tray icon that lives until the program exits.
  virtual Result<std::shared_ptr<TrayIcon>> create_tray(TrayConfig tray_config) = 0;
};

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs in registration order before any window exists.
  virtual Status setup(App& app) = 0;
};

using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(App&, WindowEvent&)>;
// Returns false for a command name it does not know (the call stays unanswered).
using CommandHook = std::function<bool(App&, cmd::Invocation)>;

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Facility> facility);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  Builder& invoke_handler(CommandHook hook);

  // Sets up the facilities, creates the configured windows, calls the set-up
  // hook, and runs the event loop on the calling thread until the program is
  // asked to exit. Returns the exit code; fails when a facility or the set-up
  // hook fails.
  Result<int> run(AppContext context);

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  SetupHook setup_;
  WindowEventHook window_event_;
  CommandHook command_;
};

// Ends the process at once with `code` after flushing the log and standard
// streams; work still running on other threads is not waited for.
[[noreturn]] void exit_process(int code);

}  // namespace tw::shell
