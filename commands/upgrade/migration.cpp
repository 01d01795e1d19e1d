/*
 * Deletes the old package folder once the standard layout beside it has proved complete.
 * migrate_old_layout tests in a fixed order: old folder present, standard entry present, installed
 * version equal to the target; then it deletes, and last it asks discovery which entry script it
 * finds. The returns before the deletion leave the disk untouched. Nothing is handed back to the
 * caller: each path ends in one closing report, preceded by an Attempt report when the old folder
 * was found.
 */
#include "commands/upgrade/migration.h"

#include <fmt/format.h>

#include <system_error>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/ports.h"
#include "commands/upgrade/log_target.h"
#include "commands/upgrade/versions.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;

namespace {

// Metadata as the path leads to it (links followed); an error counts as none.
bool metadata_readable(const fs::path& p) {
  // status follows links, so a link whose target is gone counts as missing.
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

using text::shown;

void warn_line(EventSink& app, const std::string& detail) {
  emit_deploy_log(app, "[迁移] ⚠️ " + detail);
}

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The last return serves only values outside the enumeration.
std::string_view migration_outcome_name(MigrationOutcome outcome) {
  switch (outcome) {
    case MigrationOutcome::NotNeeded:
      return "not_needed";
    case MigrationOutcome::Attempt:
      return "attempt";
    case MigrationOutcome::Skipped:
      return "skipped";
    case MigrationOutcome::Completed:
      return "completed";
    case MigrationOutcome::Failed:
      return "failed";
    case MigrationOutcome::Anomaly:
      return "anomaly";
  }
  return "anomaly";
}

// Log line and event take the same name and detail, so the two can be matched when tracing a run.
void report_migration_outcome(EventSink& app, MigrationOutcome outcome, std::string_view detail) {
  const std::string_view name = migration_outcome_name(outcome);
  kUpgradeLog.info("[cli-upgrade][CN][migrate] outcome={} detail={}", name, detail);
  const json::Value payload{{"outcome", name}, {"detail", detail}};  // sorted: detail first
  app.emit(kMigrationEvent, json::to_text(payload));
}

void migrate_old_layout(EventSink& app, const fs::path& tools_dir, std::string_view target_version,
                        const MigrationHooks& hooks) {
  // With tools_dir "/t" the old folder is /t/tidewick/package and the entry is
  // /t/tidewick/node_modules/tidewick/tidewick.mjs.
  const fs::path prefix = tools_dir / "tidewick";
  const fs::path old_folder = prefix / "package";
  const fs::path standard_entry = prefix / "node_modules" / "tidewick" / "tidewick.mjs";

  // The usual case: it is logged and sent as an event, but adds no deploy log line.
  if (!metadata_readable(old_folder)) {
    report_migration_outcome(app, MigrationOutcome::NotNeeded, "无旧 package/ 布局");
    return;
  }
  emit_deploy_log(app, "[迁移] 检测到旧 package/ 布局，开始校验标准布局并尝试清理旧目录...");
  report_migration_outcome(app, MigrationOutcome::Attempt, "检测到旧 package/，开始迁移");

  // Without this entry the old folder may hold the only copy that can run, so it is kept.
  if (!metadata_readable(standard_entry)) {
    const std::string detail =
        fmt::format("标准布局入口缺失（{}），保留旧 package/", shown(standard_entry));
    warn_line(app, detail);
    report_migration_outcome(app, MigrationOutcome::Skipped, detail);
    return;
  }
  const auto installed = read_package_version(tools_dir);
  // An exact text comparison, not an ordering: with target "2.0.0", an installed "2.0.1" also
  // skips the deletion, as does a version that cannot be read.
  if (!installed || *installed != target_version) {
    const std::string detail =
        fmt::format("标准布局版本不匹配（local={}, expected={}），保留旧 package/",
                    log_optional(installed), target_version);
    warn_line(app, detail);
    report_migration_outcome(app, MigrationOutcome::Skipped, detail);
    return;
  }

  emit_deploy_log(app, "[迁移] ✅ 标准布局校验通过（入口存在 + 版本一致），开始删除旧 package/");
  // Calling an empty std::function would throw, so an unset hook falls back to the SDK's removal.
  const bool removed = hooks.remove_dir ? hooks.remove_dir(old_folder)
                                        : sdk::force_remove_dir(old_folder, tools_dir);
  // The failure is only reported. As long as the old folder exists, a later call passes the first
  // test and tries again.
  if (!removed) {
    const std::string detail =
        fmt::format("删除旧 package/ 失败，保留旧环境待下次重试（{}）", shown(old_folder));
    warn_line(app, detail);
    report_migration_outcome(app, MigrationOutcome::Failed, detail);
    return;
  }

  // Asked after the deletion, so the answer shows what the program will find from now on.
  const auto found = hooks.find_cli_entry ? hooks.find_cli_entry() : sdk::find_cli_entry();
  // Compared step by step, so "a//b" and "a/b" are one path.
  if (!found || found->lexically_normal() != standard_entry.lexically_normal()) {
    // The old folder is already gone, so this is not a Failed that can be retried: the next call
    // would report NotNeeded.
    const std::string detail = "旧 package/ 已删除但 discovery 未命中标准布局（异常，请检查环境）";
    warn_line(app, detail);
    report_migration_outcome(app, MigrationOutcome::Anomaly, detail);
    return;
  }
  emit_deploy_log(app, "[迁移] ✅ 旧 package/ 已删除，discovery 已命中标准布局，迁移完成");
  report_migration_outcome(app, MigrationOutcome::Completed,
                           "旧 package/ 已删除，discovery 命中标准布局");
}

}  // namespace tw::commands::upgrade
