/*
 * Runs npm to install the platform package, either under a polling loop that reports progress and
 * can be cancelled, or as one blocking call. Both paths share the preparation, the failure texts
 * and the final check that the entry script exists. In the cancellable run a detached thread reads
 * npm's standard error and records how it ended, while the loop watches the cancel flag, that
 * record and the number of packages in `node_modules`. Thread and loop share one `NpmChild`, whose
 * mutex guards the end state. The cancel flag is process-wide and is cleared when a cancellable
 * run starts, so a cancel takes effect only if it comes after that.
 */
#include "commands/deploy/npm.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/deploy/elapsed.h"
#include "commands/deploy/log_targets.h"
#include "commands/deploy/npm_prep.h"
#include "commands/deploy/npm_tail.h"
#include "commands/deploy/package_state.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Also bounds how late a cancel is noticed, since the flag is looked at once per pass.
constexpr auto kPollInterval = std::chrono::milliseconds(400);
// About five polls without a new package before the stage turns to "finalizing".
constexpr auto kQuietThreshold = std::chrono::seconds(2);
// How long npm's output is still read after npm ended: a lifecycle script may
// have left a process behind that holds the pipe; it is killed after that.
constexpr auto kDrainAfterExit = std::chrono::seconds(3);
// After npm's tree was killed its pipe closes at once; the run does not wait
// longer than this for the reader all the same.
constexpr auto kReaderJoinLimit = std::chrono::seconds(5);
constexpr std::size_t kTailLinesShown = 20;
// Ends the messages for npm failing to start or to be waited for; `install_failure_text` carries
// its own wording of the same.
constexpr const char* kNoCdnFallback = "（不回退自建 CDN）";

// Atomic because the cancel command sets it while the install loop reads it in another call. The
// plain install does not look at it.
std::atomic<bool> g_npm_cancelled{false};

// npm and the thread that reads its standard error and reaps it. The thread
// owns the reading; the run only asks whether it is over, or kills the group.
struct NpmChild {
  explicit NpmChild(host::ChildProcess c) : child(std::move(c)) {}
  host::ChildProcess child;
  // Filled by the reader thread; the run copies it after seeing `finished`, when no more lines are
  // coming.
  OutputTail tail;
  // Guards `finished` and `outcome`, which are set together so that a reader of the flag finds the
  // matching outcome.
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  host::Communication outcome;

  // Body of the reader thread: blocks until npm has ended and its pipe is closed or the drain time
  // is over, then publishes the outcome and wakes the run.
  void read_to_end() {
    LineSplitter splitter(tail);
    auto result = child.communicate(
        {}, [&](std::string_view bytes) { splitter.feed(bytes); }, std::nullopt, kDrainAfterExit);
    // Has to come before `finished` is set: from then on the run treats the tail as complete.
    splitter.finish();
    std::lock_guard lock(mutex);
    outcome = result;
    finished = true;
    changed.notify_all();
  }
  // Waits up to `limit` for the end; true when it came.
  bool wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate covers an end that came before the wait began, and wake-ups without cause.
    return changed.wait_for(lock, limit, [&] { return finished; });
  }
  std::optional<host::Communication> outcome_if_finished() {
    std::lock_guard lock(mutex);
    if (!finished) return std::nullopt;
    return outcome;
  }
};

// A signal has no exit code on this OS; it is shown as -1.
std::int32_t exit_code_of(const host::ExitStatus& status) {
  return status.code.value_or(-1);
}

// The path whose existence proves an install worked, and the one handed back to the caller.
std::string entry_script_of(const fs::path& node_modules) {
  return text::lossy_utf8((node_modules / "tidewick" / "tidewick.mjs").string());
}

// Links are followed, so a link to nothing counts as missing, as does a path that cannot be
// examined.
bool path_exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::path(p), ec);
}

// Takes the prepared registry, from which credentials have been split off, so the text can be
// shown.
std::string install_failure_text(const std::string& registry, const std::string& line) {
  return "Tidewick npm 安装失败（registry=" + registry + "，不回退自建 CDN）: " + line;
}

void emit_starting_line(EventSink& app, const PreparedNpmInstall& prepared) {
  emit_deploy_log_i18n(
      app,
      "正在通过 npm 安装 " + prepared.package_arg + "（registry=" + prepared.registry + "）...",
      "install.npm_install_tidewick",
      json::Value{{"package", prepared.package_arg}, {"registry", prepared.registry}});
}

void emit_exit_failure(EventSink& app, std::int32_t code, const std::vector<std::string>& lines) {
  emit_deploy_log(app, fmt::format("npm install 失败 (exit={}):\n{}", code,
                                   last_lines(lines, kTailLinesShown)));
}

// The order matters: the processes are killed and the reader awaited before `node_modules` is
// deleted, or npm could still be writing into it. A reader that misses its limit and a failed
// delete are reported, but the run still ends as cancelled. The whole folder goes, including
// packages that were there before this run.
Result<InstallResult> cancel_run(EventSink& app, NpmChild& npm, const fs::path& node_modules,
                                 std::uint32_t highest) {
  // npm, its lifecycle scripts and whatever they started, detached or not.
  npm.child.kill_tree();
  if (!npm.wait_finished(kReaderJoinLimit))
    kInstallLog.warn("[npm] npm 的输出在结束进程组后仍未关闭，不再等待");
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is gone is still found and removed.
  if (fs::exists(fs::symlink_status(node_modules, ec))) {
    ec.clear();
    fs::remove_all(node_modules, ec);
    if (ec)
      emit_deploy_log(app, "⚠️ 取消后清理 node_modules 失败（继续）: " +
                               host::os_error_text(ec.value()));
  }
  emit_npm_progress(app, "cancelled", highest, std::nullopt, "已取消 npm 依赖安装");
  emit_deploy_log_i18n(app, "已取消 npm 依赖安装（已清理半成品）", "install.npm_install_cancelled");
  return err(kCancelledText);
}

}  // namespace

// Only raises the flag; the polling loop does the killing and cleaning on its next pass.
void cancel_npm_install() {
  g_npm_cancelled.exchange(true);
}
void reset_npm_install_cancel() {
  g_npm_cancelled.exchange(false);
}

// "currentPackage" is in every event, as null when there is no name, so listeners can rely on the
// key.
void emit_npm_progress(EventSink& app, const std::string& stage, std::uint32_t count,
                       const std::optional<std::string>& current_package,
                       const std::string& message) {
  json::Record j = json::Record::object();
  j["stage"] = stage;
  j["installedCount"] = count;
  if (current_package)
    j["currentPackage"] = *current_package;
  else
    j["currentPackage"] = nullptr;
  j["message"] = message;
  app.emit(kNpmProgressEvent, json::to_text(j));
}

// Success takes both an exit status of zero and an entry script on disk. Errors after npm has
// started come with a closing "failed" or "cancelled" event, except when the reader thread cannot
// be started.
Result<InstallResult> npm_install_cancellable(EventSink& app, const std::string& install_dir,
                                              const std::string& node_path,
                                              const std::string& version,
                                              const std::optional<std::string>& registry) {
  const auto start = Clock::now();
  // Cleared before the preparation, not after it: a cancel that arrives while paths and registry
  // are being worked out stays set and is honoured on the first pass of the loop.
  g_npm_cancelled.exchange(false);

  auto prepared = prepare_npm_install(app, install_dir, node_path, version, registry);
  if (!prepared) return err(prepared.error());
  emit_starting_line(app, *prepared);
  emit_npm_progress(app, "resolving", 0, std::nullopt, "正在解析依赖…");

  host::SpawnRequest request = prepared->process;
  // Standard output is dropped, since progress comes from counting folders; the failure texts are
  // built from standard error.
  request.stdout_mode = host::Stdio::Null;
  request.stderr_mode = host::Stdio::Pipe;
  auto spawned = host::ChildProcess::spawn(request);
  if (!spawned) return err("执行 npm install 失败: " + spawned.error() + kNoCdnFallback);

  auto npm = std::make_shared<NpmChild>(std::move(spawned.value()));
  try {
    // The thread holds its own share of `npm`, so the child and its buffers stay alive even if a
    // cancelled run returns before the reader is done.
    std::thread([npm] { npm->read_to_end(); }).detach();
  } catch (const std::system_error& e) {
    npm->child.kill_tree();  // the destructor reaps it
    return err(std::string("启动 npm 输出读取线程失败: ") + e.what() + kNoCdnFallback);
  }

  const fs::path node_modules = fs::path(install_dir) / "node_modules";
  const auto spawned_at = Clock::now();
  std::uint32_t highest = 0;
  auto last_rise = Clock::now();
  bool risen = false;

  while (true) {
    // Asked before the outcome: when a cancel and npm's end fall into the same pass, the cancel
    // wins and the finished packages are removed. Once the loop is left, a cancel no longer
    // affects this run.
    if (g_npm_cancelled.load()) return cancel_run(app, *npm, node_modules, highest);

    if (auto outcome = npm->outcome_if_finished()) {
      // Leftover processes are only worth a warning; npm's own status below decides between
      // success and failure.
      if (outcome->pipes_held_open)
        kInstallLog.warn("[npm] npm 已退出，其遗留进程仍占用输出管道，已结束这些进程");
      // How npm ended is unknown here, so it cannot be judged by an exit code.
      if (outcome->wait_error || !outcome->status) {
        emit_npm_progress(app, "failed", highest, std::nullopt, "npm 安装异常");
        return err("等待 npm 子进程失败: " + outcome->wait_error.value_or("unknown") +
                   kNoCdnFallback);
      }
      if (!outcome->status->success()) {
        const auto lines = npm->tail.copy();  // complete: the reader has reached the end
        emit_exit_failure(app, exit_code_of(*outcome->status), lines);
        emit_npm_progress(app, "failed", highest, std::nullopt, "npm 安装失败");
        return err(install_failure_text(prepared->registry, failure_line(lines)));
      }
      break;
    }

    auto counted = count_installed_packages(node_modules);
    // `highest` never falls, even when npm moves folders about and a count drops. Packages from an
    // earlier install count as a rise on the first pass.
    if (counted.count > highest) {
      highest = counted.count;
      last_rise = Clock::now();
      risen = true;
    }
    // Counts of 0, 0, 12 give "resolving" twice and then "installing". If 12 stands for 2 s the
    // stage is "finalizing", and a later 15 brings "installing" back. "resolving" does not return
    // once a package was seen.
    if (!risen) {
      emit_npm_progress(app, "resolving", counted.count, std::nullopt, "正在解析依赖…");
    } else if (Clock::now() - last_rise >= kQuietThreshold) {
      emit_npm_progress(app, "finalizing", counted.count, std::nullopt, "正在收尾…");
    } else {
      emit_npm_progress(app, "installing", counted.count, counted.newest, "正在安装依赖…");
    }
    // Wakes early when npm ends, so a finished install is not held back.
    npm->wait_finished(kPollInterval);
  }

  emit_deploy_log(app, fmt::format("⏱️ [Tidewick npm 安装(可取消)] npm install: {:.1f}s",
                                   seconds_since(spawned_at)));
  const std::string entry = entry_script_of(node_modules);
  // npm can end with success and still leave no entry script where it is expected, so the file is
  // checked as well.
  if (!path_exists(entry)) {
    emit_npm_progress(app, "failed", highest, std::nullopt, "未找到 Tidewick 入口");
    return err("npm 安装完成但未找到 Tidewick 入口: " + entry +
               "（标准布局应为 node_modules/tidewick/tidewick.mjs）");
  }
  // Counted afresh, because the loop leaves before counting on its last pass and packages may have
  // arrived since the one before.
  emit_npm_progress(app, "done", count_installed_packages(node_modules).count, std::nullopt,
                    "Tidewick 依赖安装完成");
  emit_deploy_log_i18n(app, "Tidewick npm 安装完成 ✅", "install.npm_install_tidewick_done");
  diagnose_npm_layout(app, fs::path(install_dir), "npm 标准布局安装后（可取消变体）");
  emit_deploy_log_i18n(app, "Tidewick CLI 安装完成: " + entry, "install.tidewick_install_done",
                       json::Value{{"path", entry}});
  emit_deploy_log(app, fmt::format("⏱️ [Tidewick npm 安装(可取消)] 总耗时: {:.1f}s",
                                   seconds_since(start)));
  return InstallResult{true, entry, std::nullopt};
}

// Blocks until npm has ended and has its standard error as one text, so the failure messages are
// built from split lines instead of the rolling tail. The cancel flag is neither read nor cleared
// here.
Result<InstallResult> npm_install_plain(EventSink& app, const std::string& install_dir,
                                        const std::string& node_path, const std::string& version,
                                        const std::optional<std::string>& registry) {
  const auto start = Clock::now();
  auto prepared = prepare_npm_install(app, install_dir, node_path, version, registry);
  if (!prepared) return err(prepared.error());
  emit_starting_line(app, *prepared);
  const auto spawned_at = Clock::now();
  auto run = sdk::spawn_hidden_capture(prepared->process, std::nullopt, kDrainAfterExit);
  if (!run) return err("执行 npm install 失败: " + run.error() + kNoCdnFallback);

  if (!run->success) {
    std::vector<std::string> lines = text::split_lines(run->stderr_text);
    // As in the cancellable run, an end without an exit code is shown as -1.
    emit_exit_failure(app, run->exit_code.value_or(-1), lines);
    return err(install_failure_text(prepared->registry, failure_line(lines)));
  }
  emit_deploy_log_i18n(app, "Tidewick npm 安装完成 ✅", "install.npm_install_tidewick_done");
  emit_deploy_log(app, fmt::format("⏱️ [Tidewick npm 安装] npm install: {:.1f}s",
                                   seconds_since(spawned_at)));
  const fs::path node_modules = fs::path(install_dir) / "node_modules";
  const std::string entry = entry_script_of(node_modules);
  // The same proof of success as in the cancellable run, here without a "failed" event.
  if (!path_exists(entry))
    return err("npm 安装完成但未找到 Tidewick 入口: " + entry +
               "（标准布局应为 node_modules/tidewick/tidewick.mjs）");
  diagnose_npm_layout(app, fs::path(install_dir), "npm 标准布局安装后");
  emit_deploy_log_i18n(app, "Tidewick CLI 安装完成: " + entry, "install.tidewick_install_done",
                       json::Value{{"path", entry}});
  emit_deploy_log(
      app, fmt::format("⏱️ [Tidewick npm 安装] 总耗时: {:.1f}s", seconds_since(start)));
  return InstallResult{true, entry, std::nullopt};
}

void register_npm_commands(cmd::CommandTable& table) {
  using cmd::App;
  using cmd::Arg;
  using cmd::Opt;
  // The two flag commands only swap an atomic and return at once; the installs run for as long as
  // npm does and are asynchronous.
  table.add("reset_npm_install_cancel", cmd::Mode::Sync, [] { reset_npm_install_cancel(); });
  table.add("cancel_npm_install", cmd::Mode::Sync, [] { cancel_npm_install(); });
  table.add(
      "install_tidewick_via_npm_progress", cmd::Mode::Async,
      [](AppHandle& app, const std::string& dir, const std::string& node,
         const std::string& version, const std::optional<std::string>& registry) {
        return npm_install_cancellable(app, dir, node, version, registry);
      },
      App{}, Arg<std::string>("installDir"), Arg<std::string>("nodePath"),
      Arg<std::string>("version"), Opt<std::string>("registry"));
  // Takes the same four arguments as the command above, so a caller can switch between the two by
  // name alone.
  table.add(
      "install_tidewick_via_npm", cmd::Mode::Async,
      [](AppHandle& app, const std::string& dir, const std::string& node,
         const std::string& version, const std::optional<std::string>& registry) {
        return npm_install_plain(app, dir, node, version, registry);
      },
      App{}, Arg<std::string>("installDir"), Arg<std::string>("nodePath"),
      Arg<std::string>("version"), Opt<std::string>("registry"));
}

}  // namespace tw::commands::deploy
