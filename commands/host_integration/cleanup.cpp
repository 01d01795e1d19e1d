/*
 * Runs six removal steps in a fixed order, adds up the counts they return and reports the time of
 * each step and of the whole. The steps are rows of a local table whose closures refer to the sink
 * and the host of the current call. The registered command runs all this as one job on the
 * blocking pool and waits for its result.
 */
#include "commands/host_integration/cleanup.h"

#include <fmt/format.h>

#include <functional>

#include "base/deploy_log.h"
#include "base/runtime.h"

namespace tw::commands::host_integration {

namespace {

// Rounds to one decimal: 1340 ms gives "1.3". The unit is added by the caller.
std::string seconds_text(std::chrono::steady_clock::duration d) {
  return fmt::format("{:.1f}", std::chrono::duration<double>(d).count());
}

// The three texts are views, not copies, so whatever they point to has to outlive the table;
// string literals do.
struct Step {
  std::string_view header;
  std::string_view key;
  std::string_view timing;  // the timing line before its seconds
  std::function<std::uint32_t()> run;
};

}  // namespace

void to_json(json::Record& j, const CleanupResult& r) {
  j = json::Record::object();
  j["success"] = r.success;
  j["total_cleaned"] = r.total_cleaned;
  if (r.error)
    j["error"] = *r.error;
  else
    j["error"] = nullptr;
}

CleanupResult cleanup_tidewick(EventSink& events, CleanupHost& host) {
  const auto start = host.now();
  // The parentheses matter: this is a count and a character, forty "=" signs. Braces would build a
  // string of two characters instead.
  const std::string separator(40, '=');
  emit_deploy_log(events, separator);
  emit_deploy_log_i18n(events, "   开始清理旧的 Tidewick 环境", "cleanup.start_title");
  emit_deploy_log(events, separator);

  // Rows run from top to bottom. Processes are stopped first, so that the later steps do not meet
  // folders still in use by them. The "[n/6]" labels are plain text and have to be changed by hand
  // when a row is added or moved.
  const Step steps[] = {
      {"[1/6] 停止 Tidewick 进程...", "cleanup.step_stop_process",
       "⏱️ [cleanup 1/6] stop processes: ",
       [&] { return cleanup_stop_processes(events, host); }},
      {"[2/6] 卸载 npm 全局包...", "cleanup.step_uninstall_npm",
       "⏱️ [cleanup 2/6] uninstall npm: ", [&] { return cleanup_npm_global(events); }},
      {"[3/6] 清理配置和数据目录...", "cleanup.step_clean_config",
       "⏱️ [cleanup 3/6] clean config: ", [&] { return cleanup_config_dirs(events); }},
      {"[4/6] 清理安装目录...", "cleanup.step_clean_install",
       "⏱️ [cleanup 4/6] clean install dir: ", [&] { return cleanup_install_dirs(events); }},
      {"[5/6] 清理计划任务...", "cleanup.step_clean_tasks", "⏱️ [cleanup 5/6] clean tasks: ",
       [&] { return cleanup_scheduled_tasks(events, host.scheduler(), host.own_tools()); }},
      {"[6/6] 清理 PATH 环境变量...", "cleanup.step_clean_path",
       "⏱️ [cleanup 6/6] clean PATH: ", [&] { return cleanup_user_path(events, host); }},
  };
  std::uint32_t total = 0;
  // A step reports nothing but its count, so one that found nothing adds 0 and the next still
  // runs. An exception from a step would leave the loop and skip the remaining steps and the
  // summary.
  for (const auto& step : steps) {
    emit_deploy_log_i18n(events, step.header, step.key);
    const auto began = host.now();
    // Counts of 1, 0, 2, 1, 0 and 1 give a total of 5, the number shown in the closing line.
    total += step.run();
    emit_deploy_log(events, std::string(step.timing) + seconds_text(host.now() - began) + "s");
  }
  emit_deploy_log(events, "⏱️ [cleanup] total: " + seconds_text(host.now() - start) + "s");
  emit_deploy_log(events, separator);
  if (total == 0)
    emit_deploy_log_i18n(events, "✅ 环境干净，无需清理", "cleanup.done_clean");
  else
    emit_deploy_log_i18n(events, fmt::format("✅ 清理完成！共清理 {} 项", total),
                         "cleanup.done_cleaned", json::Value{{"count", total}});
  emit_deploy_log(events, "");
  // Getting this far counts as success whatever the total is, and no error text is set on this
  // path.
  return CleanupResult{true, total, std::nullopt};
}

void register_cleanup_commands(cmd::CommandTable& table) {
  table.add(
      "cleanup_tidewick", cmd::Mode::Async,
      [](AppHandle& app) {
        // Processes, child runs and folder trees: nothing of it waits on a
        // thread that answers the window.
        return Runtime::shared()
            .run_blocking([&app] {
              // The host is created and dropped inside the job. `app` is captured by reference,
              // which holds because get() keeps the handler waiting until the job has ended.
              auto host = system_cleanup_host();
              return cleanup_tidewick(app, *host);
            })
            .get();
      },
      cmd::App{});
}

}  // namespace tw::commands::host_integration
