/*
 * Installs a Node.js archive in two phases: it is unpacked into a staging folder, searched there
 * for a binary, and then placed into the install folder. What the search finds decides which
 * top-level names may merge with existing folders and which path is reported. Older "node-"
 * folders are removed last, once placing has succeeded and a binary is known, so a failed install
 * leaves them alone. The cleanup compares paths by their spelling and therefore relies on the
 * binary's path being built from the same install folder string.
 */
#include "commands/deploy/node.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include "base/deploy_log.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/deploy/archive.h"
#include "commands/deploy/log_targets.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNodeDirPrefix = "node-";

// Takes a single path component. The match is case-sensitive and needs the dash: "node-v22"
// passes, "node" does not.
bool is_node_dir_name(const fs::path& name) {
  return text::lossy_utf8(name.string()).rfind(kNodeDirPrefix, 0) == 0;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // links followed; an error counts as no folder
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The Unix layout (bin/node) first, then the Windows one (node.exe).
std::optional<fs::path> binary_in(const fs::path& node_dir) {
  // The order decides when a folder holds both files: bin/node wins.
  for (const fs::path& candidate : {node_dir / "bin" / "node", node_dir / "node.exe"})
    if (path_exists(candidate)) return candidate;
  return std::nullopt;
}

// Whether `p`, with every link followed, lies inside the folder `root`.
bool resolves_inside(const fs::path& p, const fs::path& root) {
  std::error_code ec;
  // Fails for a path that does not exist, so a missing file counts as not inside.
  const fs::path resolved = fs::canonical(p, ec);
  if (ec) return false;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path rel = resolved.lexically_relative(base);
  // Compares whole components, not text: for the root /tools, /tools/node-a/bin/node gives
  // "node-a/bin/node" and passes, while /tools2/node gives "../tools2/node" and fails. The result
  // is empty when the two share no root, such as two Windows drives.
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void remove_old_node_dirs(const std::string& dir, const std::string& node_exe) {
  std::optional<fs::path> keep;
  // Climbs from the binary to the nearest "node-" folder: /tools/node-a/bin/node stops at
  // /tools/node-a.
  for (fs::path p = fs::path(node_exe); !p.empty(); p = p.parent_path()) {
    if (is_node_dir_name(p.filename())) {
      keep = p.lexically_normal();
      break;
    }
    // The parent of a root is the root itself; without this test the climb would not end.
    if (p == p.parent_path()) break;
  }
  // With no folder to keep, nothing is removed; going on would delete every Node.js folder in
  // `dir`.
  if (!keep) return;

  // Names are collected first and deleted afterwards, so the folder does not change while it is
  // being listed. A listing that breaks off removes nothing.
  std::vector<fs::path> doomed;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    // Rebuilt from `dir` so that it is spelled like `keep`, which the comparison below needs.
    const fs::path entry = fs::path(dir) / it->path().filename();
    if (!is_node_dir_name(entry.filename()) || !is_dir(entry)) continue;
    if (entry.lexically_normal() == *keep) continue;
    doomed.push_back(entry);
  }
  if (ec) return;
  for (const auto& old : doomed) {
    const std::string shown = text::lossy_utf8(old.string());
    kInstallLog.info("[install] 清理旧 node 目录: {}", shown);
    std::error_code rec;
    // A link named like a Node.js folder goes, not the folder it points to.
    fs::remove_all(old, rec);
    if (rec)
      kInstallLog.warn("[install] 删除旧 node 目录失败: {} - {}", shown,
                       host::os_error_text(rec.value()));
  }
}

Result<InstallResult> extract_node_archive(EventSink& app, const std::string& archive_path,
                                           const std::string& install_dir) {
  const auto start = std::chrono::steady_clock::now();
  emit_deploy_log_i18n(app, "正在解压 Node.js 到 " + install_dir + " ...",
                       "install.node_extracting", json::Value{{"dir", install_dir}});

  std::error_code ec;
  fs::create_directories(fs::path(install_dir), ec);
  if (ec) return err("Failed to create directory: " + host::os_error_text(ec.value()));

  auto kind = archive_kind_of(archive_path);
  if (!kind) return err("Unsupported archive format: " + archive_path);

  auto staged = unpack_archive(fs::path(archive_path), *kind, fs::path(install_dir));
  if (!staged) return err(staged.error());

  // The archive's own Node.js folders are the only names it may merge into
  // what the folder holds; the binary is the one the archive brought, never
  // one of an older folder nor one left beside it in a merged folder.
  std::vector<fs::path> own;
  std::optional<fs::path> binary;  // relative to the install folder
  // Searches the staging folder, not the install folder, so a binary from an earlier install
  // cannot be taken for the archive's. A "node-" folder without a binary is left out of `own` and
  // gets no right to merge.
  for (const auto& name : staged->top_level()) {
    const fs::path dir = staged->staging() / name;
    if (!is_node_dir_name(name) || !is_dir(dir)) continue;
    auto found = binary_in(dir);
    if (!found) continue;
    own.push_back(name);
    // The first match is the one reported. Its path is cut to the part below staging, so
    // staging/node-a/bin/node becomes node-a/bin/node and can be joined to the install folder.
    if (!binary) binary = found->lexically_relative(staged->staging());
  }
  std::optional<std::string> node;
  if (binary) node = text::lossy_utf8((fs::path(install_dir) / *binary).string());
  auto placed = staged->place(
      [&](const fs::path& name) {
        return std::find(own.begin(), own.end(), name) != own.end()
                   ? StagedArchive::Existing::Merge
                   : StagedArchive::Existing::Refuse;
      },
      [&]() -> Status {
        // Resolving links needs the file at its final path, so this check belongs to the placing
        // and cannot run beforehand. An archive without a binary skips it.
        if (node && !resolves_inside(*node, fs::path(install_dir)))
          return err("node binary is not inside the install folder: " + *node);
        return {};
      });
  if (!placed) return err(placed.error());
  if (*kind == ArchiveKind::Zip) {
    emit_deploy_log_i18n(app, "Node.js zip 解压完成 ✅", "install.node_zip_done");
  } else {
    // The key's text names the archive's real kind in every language.
    emit_deploy_log_i18n(app, fmt::format("Node.js {} 解压完成 ✅", archive_label(*kind)),
                         "install.node_tar_done",
                         json::Value{{"kind", std::string(archive_label(*kind))}});
  }
  // Comes after the error return above: until the new folder is in place, the old one may be the
  // only working Node.js.
  if (node) remove_old_node_dirs(install_dir, *node);

  const std::string shown = node ? *node : std::string("N/A");
  emit_deploy_log_i18n(app, "Node.js 安装完成: " + shown, "install.node_install_done",
                       json::Value{{"path", shown}});
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  emit_deploy_log(app, fmt::format("⏱️ [Node.js 解压] 总耗时: {:.1f}s", elapsed));

  // A missing binary is an unsuccessful result, not a command error: the archive was unpacked and
  // its content stays.
  if (!node) return InstallResult{false, "", std::string(kNodeNotFound)};
  return InstallResult{true, *node, std::nullopt};
}

void register_node_commands(cmd::CommandTable& table) {
  table.add(
      "silent_install_node", cmd::Mode::Async,
      [](AppHandle& app, const std::string& archive, const std::string& dir) {
        return extract_node_archive(app, archive, dir);
      },
      cmd::App{}, cmd::Arg<std::string>("archivePath"), cmd::Arg<std::string>("installDir"));
}

}  // namespace tw::commands::deploy
