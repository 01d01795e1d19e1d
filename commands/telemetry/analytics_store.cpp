#include "commands/telemetry/analytics_store.h"

#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "commands/telemetry/log_targets.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"

namespace tw::commands::telemetry {

namespace fs = std::filesystem;

namespace {

// The stored lines that are whole: each ended by its line feed and valid
// UTF-8. A last line without its line feed was cut short by a kill, and a
// line of broken text is no event; both are skipped, every other line kept.
std::string complete_lines(std::string_view content) {
  std::string kept;
  kept.reserve(content.size());
  std::size_t skipped = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    if (end == std::string_view::npos) {
      ++skipped;
      break;
    }
    const std::string_view line = content.substr(0, end + 1);
    if (text::is_valid_utf8(line))
      kept.append(line);
    else
      ++skipped;
    content.remove_prefix(end + 1);
  }
  if (skipped > 0)
    kAnalyticsStoreLog.warn("[analytics_store] 跳过 {} 行不完整或无效的记录", skipped);
  return kept;
}

}  // namespace

Result<fs::path> analytics_store_path(const DataDir& data_dir) {
  if (!data_dir) return err("无法获取 app_data_dir: " + data_dir.error());
  // The data folder is the user's alone, as the token store makes it.
  const fs::path dir = *data_dir / "analytics";
  for (const fs::path& folder : {*data_dir, dir})
    if (auto made = host::make_private_directories(folder); !made)
      return err("无法创建 analytics 目录: " + made.error().text);
  return dir / "pending.ndjson";
}

Status analytics_store_append(const DataDir& data_dir, std::string_view lines) {
  auto path = analytics_store_path(data_dir);
  if (!path) return err(path.error());
  // The size before the append decides, so one append may pass the cap.
  std::error_code ec;
  const auto size = fs::file_size(*path, ec);
  if (!ec && size >= kAnalyticsStoreCap) {
    kAnalyticsStoreLog.warn("[analytics_store] 文件已超 {}MB 上限，丢弃新事件",
                            kAnalyticsStoreCap >> 20);
    return {};
  }
  // One event per line, each ended by a line feed: an append that a kill cut
  // short left an unfinished last line, which goes before anything is added
  // to it. A kill can thus cost at most the line it interrupted.
  if (auto cut = host::cut_unfinished_line(*path); !cut)
    return err("打开 analytics store 失败: " + cut.error().text);
  auto file = host::AppendFile::open(*path);
  if (!file) return err("打开 analytics store 失败: " + file.error().text);
  if (auto written = file->write_all(lines); !written)
    return err("写入 analytics store 失败: " + written.error().text);
  return {};
}

Result<std::string> analytics_store_read_pending(const DataDir& data_dir) {
  auto path = analytics_store_path(data_dir);
  if (!path) return err(path.error());
  auto content = host::read_file(*path);
  if (!content && content.error().not_found) return std::string();
  if (!content) return err("读取 analytics store 失败: " + content.error().text);
  return complete_lines(*content);
}

Status analytics_store_clear(const DataDir& data_dir) {
  auto path = analytics_store_path(data_dir);
  if (!path) return err(path.error());
  if (auto removed = host::remove_file(*path); !removed)
    return err("清理 analytics store 失败: " + removed.error().text);
  return {};
}

void register_analytics_store_commands(cmd::CommandTable& table) {
  table.add_blocking(
      "analytics_store_append", cmd::Mode::Sync,
      [](const std::string& lines) { return analytics_store_append(host::app_data_dir(), lines); },
      cmd::Arg<std::string>("lines"));
  table.add_blocking("analytics_store_read_pending", cmd::Mode::Sync,
                     [] { return analytics_store_read_pending(host::app_data_dir()); });
  table.add_blocking("analytics_store_clear", cmd::Mode::Sync,
                     [] { return analytics_store_clear(host::app_data_dir()); });
}

}  // namespace tw::commands::telemetry
