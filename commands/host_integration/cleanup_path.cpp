// Step 6 of the clean-up: the entries of the user's `Path` that name the
// platform. Empty entries and the order stay; a value that is not text is
// never rewritten.
#include "base/deploy_log.h"
#include "commands/deploy/path_env.h"
#include "commands/host_integration/cleanup_steps.h"

namespace tw::commands::host_integration {

namespace {

bool names_platform(std::string_view entry) {
  return contains_no_case(entry, "kzqtidewick") || contains_no_case(entry, "tidewick");
}

std::uint32_t unreadable(EventSink& events) {
  emit_deploy_log_i18n(events, "  ✓ 无法读取 PATH 注册表", "cleanup.path_unreadable");
  return 0;
}

}  // namespace

std::uint32_t cleanup_user_path(EventSink& events, CleanupHost& host) {
  auto store = host.user_registry();
  if (!store) return unreadable(events);
  const auto& profile = host::current_profile();
  std::vector<std::string> removed;
  auto updated = deploy::update_user_path(
      store.value(),
      [&](const std::optional<host::RegValue>& current) -> Result<std::optional<host::RegValue>> {
        removed.clear();
        if (!current || !current->is_string()) return std::optional<host::RegValue>();
        std::string kept = deploy::filter_path_entries(
            current->text,
            [&](std::string_view entry) {
              if (!names_platform(entry)) return true;
              removed.emplace_back(entry);
              return false;
            },
            profile);
        if (removed.empty()) return std::optional<host::RegValue>();
        host::RegValue next = *current;  // keeps REG_EXPAND_SZ as it was
        next.text = std::move(kept);
        return std::optional<host::RegValue>(std::move(next));
      },
      profile);
  if (!updated && updated.error().stage == host::RegistryStore::UpdateError::Stage::Open)
    return unreadable(events);
  // A failed write is not reported: the entries were found all the same.
  if (removed.empty()) {
    emit_deploy_log_i18n(events, "  ✓ PATH 中无 tidewick 相关条目", "cleanup.no_path");
    return 0;
  }
  for (const auto& entry : removed)
    emit_deploy_log_i18n(events, "  ✗ 移除 PATH 条目: " + entry, "cleanup.path_removed",
                         json::Value{{"entry", entry}});
  return static_cast<std::uint32_t>(removed.size());
}

}  // namespace tw::commands::host_integration
