/*
 * Brings the Gateway up in stages: find out who holds the configured port, launch a process if
 * nobody does, then probe over HTTP until it answers. A foreign holder ends the start before any
 * setting or process is touched, and an own holder skips straight to the probing. The launch uses
 * the node and entry script that discovery finds, or the platform's name on PATH when it finds
 * none. Failed fix-ups and a failed registration are only logged, while a failed launch or an
 * unanswered last probe returns an error text.
 */
#include "commands/gateway/start.h"

#include <fmt/format.h>

#include <thread>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "commands/tidewick_sdk/runner.h"
#include "platform/host/detached_process.h"

namespace tw::commands::gateway {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Progress lines of one start; all of them vanish when it is silent.
class StartLines {
 public:
  StartLines(EventSink& app, bool silent) : app_(app), silent_(silent) {}
  void keyed(std::string_view line, std::string_view key,
             std::optional<json::Value> params = std::nullopt) {
    if (!silent_) emit_deploy_log_i18n(app_, line, key, std::move(params));
  }
  void plain(std::string_view line) {
    if (!silent_) emit_output_line(app_, line);
  }

 private:
  // Held by reference, so the sink has to outlive this object; start_gateway keeps it as a local
  // for that one call.
  EventSink& app_;
  bool silent_;
};

// The three fix-ups are independent: each runs even when the one before it failed, and the start
// goes on in any case.
void fix_up_configuration() {
  if (auto r = sdk::ensure_gateway_mode("local"); !r)
    kCliLog.warn("[cli] ensure_gateway_mode 失败: {}", r.error());
  if (auto r = sdk::ensure_local_device_auto_approve(); !r)
    kCliLog.warn("[cli] ensure_local_device_auto_approve 失败: {}", r.error());
  if (auto r = sdk::ensure_gateway_token(); !r)
    kCliLog.warn("[cli] ensure_gateway_token 失败: {}", r.error());
}

// No outcome here stops the start, because the caller launches the process itself right
// afterwards. The output reaches the progress lines only on success; after a failure just its
// first line goes to the log.
void register_service(StartLines& lines) {
  auto run = run_gateway_cmd("install");
  if (!run) {
    kCliLog.warn("[cli] gateway install 执行失败，跳过服务注册");
    return;
  }
  const auto& [text, success] = *run;
  if (!success) {
    kCliLog.warn("[cli] gateway install 未成功（可能已注册）: {}", first_line(text));
    return;
  }
  kCliLog.info("[cli] gateway install 成功");
  for (const auto& line : text::split_lines(text)) {
    auto trimmed = text::trim(line);
    if (!trimmed.empty()) lines.plain(trimmed);
  }
}

// Starting through PATH runs a program by the name the caller gives: only
// the platform's own name is accepted.
Result<std::uint32_t> spawn_through_path(const std::optional<std::string>& tidewick_bin) {
  // An absent name becomes the platform's own and passes the check below. An empty string is a
  // present value, so it is refused.
  const std::string bin = tidewick_bin.value_or(std::string(sdk::kPlatformProgram));
  if (bin != sdk::kPlatformProgram)
    return err(fmt::format("tidewickBin 只能是 \"{}\": {}", sdk::kPlatformProgram, bin));
  host::SpawnRequest request = sdk::build_command(bin, gateway_arguments());
  return host::spawn_detached(request);
}

}  // namespace

const std::vector<std::string>& gateway_arguments() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid for callers.
  static const std::vector<std::string> args = {"gateway", "--allow-unconfigured"};
  return args;
}

std::optional<std::pair<std::string, bool>> run_gateway_cmd(std::string_view verb) {
  return sdk::run_subcmd_with_args({"gateway", std::string(verb)});
}

Result<std::uint32_t> spawn_gateway_direct(const fs::path& node, const fs::path& entry,
                                           const std::vector<std::string>& args) {
  host::SpawnRequest request;
  request.program = node.string();
  // The order matters: node reads its own flags only before the script and passes everything after
  // the script to it. With gateway_arguments() the full line is node, the quiet flag, the entry
  // path, "gateway", "--allow-unconfigured".
  request.args = {std::string(sdk::kNodeQuietFlag), entry.string()};
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.env = host::environment_with_path(sdk::build_path_env());
  // A bare file name such as "entry.js" has an empty parent path, so "." stands in for it as the
  // working folder.
  request.cwd = entry.has_parent_path() ? entry.parent_path() : fs::path(".");
  return host::spawn_detached(request);
}

Result<bool> start_gateway(EventSink& app, const std::optional<std::string>& tidewick_bin,
                           bool silent, const GatewayOptions& options) {
  StartLines lines(app, silent);
  lines.keyed("正在启动 Tidewick Gateway...", "cli.gateway_starting");

  const std::uint16_t port = sdk::get_gateway_port();
  const auto holder = sdk::port_holder(port, sdk::own_tools_dir());
  if (holder && !holder->own) {
    // Another program's port is never taken from it: the start gives up.
    const std::string reason = sdk::foreign_port_text(port, *holder);
    kCliLog.warn("[cli] gateway 无法启动: {}", reason);
    lines.keyed("直接启动 Gateway 失败: " + reason, "cli.gateway_start_failed_direct",
                json::Value{{"error", reason}});
    return err("Failed to start Gateway directly: " + reason);
  }
  // A second process would meet a port already in use, so the existing one is only waited for. If
  // it never answers, the start fails after the last check like any other, and that process is
  // left as it is.
  if (holder) {
    const std::uint32_t pid = holder->process.pid;
    kCliLog.info("[cli] gateway 端口 {} 已被进程 {} 占用，跳过启动，直接等待就绪", port, pid);
    lines.keyed(fmt::format("Gateway 进程已存在 (PID: {})，等待就绪...", pid),
                "cli.gateway_already_running", json::Value{{"pid", pid}});
  } else {
    // Settings come first, then the service, then the process, so that registration and launch
    // both see what the fix-ups wrote.
    fix_up_configuration();
    register_service(lines);
    lines.keyed("正在直接启动 Gateway 进程...", "cli.gateway_starting_direct");

    if (auto found = sdk::resolve_node_and_entry()) {
      auto pid = spawn_gateway_direct(found->node, found->entry, gateway_arguments());
      // A deployment that was found but cannot be launched ends the start; PATH is not tried as a
      // second chance.
      if (!pid) {
        std::string msg = "Failed to start Gateway directly: " + pid.error();
        lines.plain(msg);
        return err(msg);
      }
      // A process id proves only that the process was created. Whether it serves anything is
      // decided by the checks below.
      lines.keyed(fmt::format("Gateway 进程已在后台启动 (PID: {})，等待就绪...", *pid),
                  "cli.gateway_started_pid", json::Value{{"pid", *pid}});
    } else {
      lines.keyed("未找到 tidewick 部署，尝试通过 PATH 启动...", "cli.gateway_fallback_path");
      auto pid = spawn_through_path(tidewick_bin);
      if (!pid) {
        lines.keyed("直接启动 Gateway 失败: " + pid.error(), "cli.gateway_start_failed_direct",
                    json::Value{{"error", pid.error()}});
        return err("Failed to start Gateway directly: " + pid.error());
      }
      lines.keyed("Gateway 进程已在后台启动，等待就绪...", "cli.gateway_started_bg");
    }
  }

  const auto waiting_since = Clock::now();
  // Read again because the fix-ups and the install may have run since the first read, and the
  // probe has to go to the port configured now.
  const std::uint16_t check_port = sdk::get_gateway_port();
  const std::size_t checks = options.readiness_waits.size();
  // The wait comes before each check. The default waits add up to 2+3+3+3+3+5+5 = 24 s over seven
  // checks; if each probe also uses up its 8 s, giving up takes about 80 s. An empty list of waits
  // means no check at all and leads straight to the failure below.
  for (std::size_t n = 1; n <= checks; ++n) {
    std::this_thread::sleep_for(options.readiness_waits[n - 1]);
    bool ok = check_gateway_http(check_port, options.probe_limit);
    kCliLog.info("[cli] gateway 启动检测: attempt={}/{}, http_ok={}, 已等待={}s", n, checks, ok,
                 seconds_since(waiting_since));
    if (ok) {
      lines.keyed("Gateway 启动成功，服务运行中 ✅", "cli.gateway_start_success");
      std::string s = seconds_since(waiting_since);
      kCliLog.info("[cli] gateway 启动成功，总耗时={}s", s);
      lines.plain(fmt::format("⏱️ [Gateway 启动] 总耗时: {}s (检测 {} 次)", s, n));
      return true;
    }
    // The last failed check gets no "not ready" line, since no further wait follows it.
    if (n < checks)
      lines.keyed(fmt::format("Gateway 还未就绪，等待中... (第 {} 次检测)", n),
                  "cli.gateway_not_ready", json::Value{{"attempt", n}});
  }

  // A process launched above is not ended when the checks run out, so it may still become ready
  // later and be found through its port.
  std::string s = seconds_since(waiting_since);
  kCliLog.warn("[cli] gateway 启动失败，总等待={}s", s);
  lines.plain(fmt::format("⏱️ [Gateway 启动] 失败，总等待: {}s", s));
  lines.keyed("Gateway 启动失败: 服务无法正常运行，请检查日志或运行 tidewick doctor",
              "cli.gateway_start_failed");
  return err("Gateway start failed: service not running, check logs or run tidewick doctor");
}

}  // namespace tw::commands::gateway
