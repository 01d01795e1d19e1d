// The snapshot's unpacking and its checks: the old tree goes, the archive's
// node_modules takes its place through the deploy family's safe unpacker, and
// the result must carry the entry script, the pinned version and the bundled
// plug-ins.
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/deploy_log.h"
#include "base/json_strict.h"
#include "base/text.h"
#include "commands/deploy/archive.h"
#include "commands/upgrade/log_target.h"
#include "commands/upgrade/snapshot.h"
#include "platform/host/files.h"
#include "platform/host/process.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Smallest gap between two progress events during unpacking. Many small entries would otherwise
// send one event each.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Warning lines for skipped entries, however many are skipped.
constexpr std::uint64_t kSkipWarnings = 5;
// Serves both as the folder replaced under the prefix and as the first step each admitted name
// must have, so the two cannot drift apart.
constexpr std::string_view kTreeName = "node_modules";
// Damaged data anywhere in the stream fails the whole extraction.
constexpr const char* kReadFailed = "读取快照 tar 条目失败: ";

using text::shown;

// Only node_modules and what lies below it, never a root, "..", or a "."
// before node_modules.
bool safe_entry_name(std::string_view name) {
  // Absolute names are refused before the walk, which skips empty steps and would otherwise
  // overlook the leading slash.
  if (name.empty() || name[0] == '/') return false;
  bool first = true;
  std::size_t start = 0;
  // Walks the name step by step and compares whole steps. "node_modules/a//b" passes;
  // "node_modules_old/a", "./node_modules/a" and "node_modules/../a" do not. With a trailing
  // slash, start equals the size for one last round, which sees an empty step and skips it.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view step = name.substr(start, slash - start);
    start = slash + 1;
    if (step.empty()) continue;
    if (first) {
      if (step != kTreeName) return false;
      first = false;
    } else if (step == "..") {
      return false;
    }
  }
  return !first;
}

// Looks at the name itself without following links, so a dangling link called node_modules still
// counts and gets cleared.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Follows links, unlike taken(): a link to nothing counts as missing, which is what the checks of
// the installed tree need.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string os_error(const std::error_code& ec) {
  return host::os_error_text(ec.value());
}

// The running totals of one unpack and the progress they drive.
class ExtractionProgress {
 public:
  ExtractionProgress(EventSink& app, std::uint64_t archive_size)
      : app_(app), archive_size_(archive_size) {}

  // Stamps the clock before the first entry arrives, so the next event comes at least 100 ms after
  // this one.
  void start() {
    last_event_ = Clock::now();
    emit_snapshot_progress(app_, "extracting", 0, archive_size_, 0, "正在解压依赖...");
  }

  // Asked for a name through rules.admit; false leaves the entry out and adds it to the skipped
  // count. The name goes through lossy_utf8 because archive names need not be valid UTF-8.
  bool admit(std::string_view name) {
    if (safe_entry_name(name)) return true;
    warn_skipped("⚠️ 跳过不安全的快照条目: " + text::lossy_utf8(name));
    return false;
  }

  // Only unpacked entries add to the totals. Refused and failed ones share the skipped counter
  // with admit(), so the warning limit covers all three kinds together, and a single failed entry
  // does not stop the run.
  void entry(const deploy::EntryReport& r) {
    using Outcome = deploy::EntryReport::Outcome;
    const std::string name = text::lossy_utf8(r.name);
    switch (r.outcome) {
      case Outcome::Unpacked:
        unpacked_bytes_ += r.size;
        ++entries_;
        break;
      case Outcome::Refused:
        warn_skipped("⚠️ 跳过越界快照条目: " + name);
        break;
      case Outcome::Failed:
        warn_skipped("⚠️ 解压快照条目失败 " + name + ": " + r.error);
        break;
    }
    // Totals are updated before this test, so an entry inside the interval is not lost, only shown
    // later. With the last event at 0 ms and entries at 40, 90 and 130 ms, just the one at 130
    // sends an event, carrying all three.
    const auto now = Clock::now();
    if (now - last_event_ < kProgressInterval) return;
    last_event_ = now;
    // Progress is measured in compressed bytes, as the unpacked total is not known beforehand: 30
    // MB read of a 120 MB archive is 25 percent, whatever has been written by then. An archive
    // size of 0 means it could not be read or the file is empty, and the percentage stays 0.
    const double percent =
        archive_size_ ? double(r.compressed_read) / double(archive_size_) * 100.0 : 0.0;
    emit_snapshot_progress(
        app_, "extracting", unpacked_bytes_, archive_size_, percent,
        fmt::format("正在解压依赖快照... ({:.1f} MB)", double(unpacked_bytes_) / 1024.0 / 1024.0));
  }

  std::uint64_t entries() const { return entries_; }
  std::uint64_t unpacked_bytes() const { return unpacked_bytes_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  void warn_skipped(const std::string& line) {
    // Counts first and then decides: the fifth skipped entry still gets a line, the sixth is only
    // counted and appears in the final total.
    if (++skipped_ <= kSkipWarnings) emit_deploy_log(app_, line);
  }

  EventSink& app_;
  // Compressed size, while unpacked_bytes_ counts written content, so the latter can grow past it.
  std::uint64_t archive_size_;
  Clock::time_point last_event_;
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_bytes_ = 0;
  std::uint64_t skipped_ = 0;
};

// The installed tree must be the platform at the pinned version, complete.
Status verify_tree(const fs::path& package_dir, std::string_view target) {
  // Checks run in order and the first failure is returned. The entry script and the plug-in folder
  // are tested for existence only, not for content.
  const fs::path entry = package_dir / "tidewick.mjs";
  if (!present(entry)) return err("平价校验失败：缺少 tidewick 入口 " + shown(entry));
  const fs::path manifest = package_dir / "package.json";
  auto bytes = host::read_file(manifest);
  if (!bytes)
    return err(fmt::format("平价校验失败：读取 {} 失败: {}", shown(manifest), bytes.error().text));
  if (!text::is_valid_utf8(*bytes))
    return err(fmt::format("平价校验失败：读取 {} 失败: stream did not contain valid UTF-8",
                           shown(manifest)));
  auto doc = json::parse_strict(*bytes);
  if (!doc) return err("平价校验失败：解析 package.json 失败: " + doc.error().to_string());
  // Stays empty when the document is no object or its version is missing or not a string, which
  // then fails against a non-empty target. The comparison is exact, without trimming.
  std::string version;
  if (doc->kind == json::Node::Kind::Object)
    if (const json::Node* v = doc->find("version"); v && v->kind == json::Node::Kind::String)
      version = v->text;
  if (version != target)
    return err(fmt::format("平价校验失败：快照 tidewick 版本={} 与目标 pin 版本={} 不一致", version,
                           target));
  const fs::path plugins = package_dir / "dist" / "extensions";
  if (!present(plugins)) return err("平价校验失败：缺少 bundled 插件目录 " + shown(plugins));
  return {};
}

}  // namespace

// Replaces the tree without keeping a copy: once the old one is cleared, a later error leaves the
// prefix without a verified installation, and the caller must install another way. Callers report
// the "failed" stage; this function just returns the error.
Status extract_deps_snapshot(EventSink& app, const fs::path& prefix, const fs::path& archive,
                             std::string_view target) {
  std::error_code ec;
  const auto size_read = fs::file_size(archive, ec);
  // An unreadable size is not fatal, as it only feeds the progress figures.
  const std::uint64_t archive_size = ec ? 0 : size_read;

  const fs::path tree = prefix / kTreeName;
  if (taken(tree)) {
    emit_snapshot_progress(app, "cleaning", 0, archive_size, 0, "正在清理旧依赖树...");
    fs::remove_all(tree, ec);  // a link named node_modules goes, not what it points to
    if (ec) return err("清理旧 node_modules 失败: " + os_error(ec));
  }
  fs::create_directories(prefix, ec);
  if (ec) return err("创建安装目录失败: " + os_error(ec));
  // Opens the archive once just to get the system's reason for a failure, before any unpacking
  // starts; the handle is closed at once.
  if (std::FILE* f = std::fopen(archive.c_str(), "rb"))
    std::fclose(f);
  else
    return err("打开快照包失败: " + host::os_error_text(errno));

  ExtractionProgress progress(app, archive_size);
  progress.start();
  deploy::UnpackRules rules;
  rules.words = deploy::UnpackRules::Words{"打开快照包失败: ", kReadFailed, kReadFailed};
  // Both callbacks hold progress by reference, so it must outlive the unpacking; being a local of
  // this function, it does.
  rules.admit = [&](std::string_view name) { return progress.admit(name); };
  rules.report = [&](const deploy::EntryReport& r) { progress.entry(r); };
  auto staged = deploy::unpack_archive(archive, deploy::ArchiveKind::TarZst, prefix, {}, rules);
  if (!staged) return err(staged.error());
  kUpgradeLog.info(
      "[cli-upgrade][CN][snapshot] 解压完成: entries={}, extracted_bytes={}, skipped={}",
      progress.entries(), progress.unpacked_bytes(), progress.skipped());
  // Only node_modules was admitted; a name that appeared in the meantime is
  // never replaced.
  auto refuse = [](const fs::path&) { return deploy::StagedArchive::Existing::Refuse; };
  // Puts the staged result into its final place, which was cleared above.
  if (auto placed = staged->place(refuse); !placed)
    return err("放置快照 node_modules 失败: " + placed.error());

  emit_snapshot_progress(app, "verifying", progress.unpacked_bytes(), archive_size, 100,
                         "正在校验依赖快照完整性...");
  // Needed even after a successful unpack, since skipped or failed entries do not make it fail. On
  // an error here the new tree stays on disk, and "done" is not sent.
  if (auto checked = verify_tree(tree / "tidewick", target); !checked) return checked;
  emit_snapshot_progress(app, "done", progress.unpacked_bytes(), archive_size, 100,
                         "依赖快照安装完成 ✅");
  return {};
}

}  // namespace tw::commands::upgrade
