/*
 * Decides whether an upgrade may go on with the Node.js version at hand. check_node_pins takes one
 * of two routes: without an archive it judges the installed runtime, with one it holds first the
 * caller's target and then the archive's name against the pin. A missing target gives PinReject
 * and an unmet pin PinRefuse, so the caller can answer them differently.
 */
#include "commands/upgrade/node_pins.h"

#include <fmt/format.h>

#include "base/text.h"
#include "commands/upgrade/log_target.h"
#include "commands/upgrade/semver.h"
#include "commands/upgrade/versions.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;

namespace {

// Logs the text as it wraps it, so a refusal also shows in the log; PinReject does not pass
// through here.
PinOutcome refuse(std::string text) {
  kUpgradeLog.error("[cli-upgrade][CN] {}", text);
  return PinRefuse{std::move(text)};
}

}  // namespace

Result<std::string> require_target_node_version(const std::optional<std::string>& target) {
  // Only nullopt counts as missing; an empty text would be returned as a version, so callers drop
  // blank targets first.
  if (!target) return err(std::string(kMissingTargetNodeVersion));
  return *target;
}

std::optional<std::string> node_archive_version(std::string_view archive_path) {
  const fs::path name = fs::path(archive_path).filename();
  if (name.empty()) return std::nullopt;
  auto version = node_version_in_name(text::lossy_utf8(name.string()));
  // The strict parse drops partial versions: a name that yields "22.14" gives none.
  if (!version || !parse_semver(*version)) return std::nullopt;
  return version;
}

std::optional<std::string> find_newest_node_dir(const fs::path& tools_dir,
                                                const host::HostProfile& profile) {
  auto newest = newest_node_folder(node_runtime_folders(tools_dir, "node-", profile));
  if (!newest) return std::nullopt;
  return text::lossy_utf8(profile.node_executable(*newest).string());
}

PinOutcome check_node_pins(const PinInputs& in, const host::HostProfile& profile) {
  if (!in.archive) {
    const auto local = local_node_version(in.tools_dir, profile);
    // At least the pin is enough here: a local 22.16.0 satisfies 22.14.0. With an archive the
    // versions must be equal.
    if (local && !needs_update(local, in.pinned)) {
      kUpgradeLog.info(
          "[cli-upgrade][CN] 本地 node 已满足 manifest 版本（local={} >= manifest={}），跳过 node "
          "升级",
          log_optional(local), in.pinned);
      return PinPass{};
    }
    return refuse(fmt::format(
        "manifest 要求 node={} 但未提供 node 行包（本地 node={} 不满足），拒绝跳过 node "
        "升级（失败即重部署）",
        in.pinned, log_optional(local)));
  }

  // A target of blanks only stays unset, so it is rejected just like an absent one.
  std::optional<std::string> trimmed;
  if (in.target) {
    const std::string_view t = text::trim(*in.target);
    if (!t.empty()) trimmed = std::string(t);
  }
  auto target = require_target_node_version(trimmed);
  if (!target) return PinReject{target.error()};
  // Compared as text, so "v22.14.0" does not match a pin of "22.14.0".
  if (*target != in.pinned)
    return refuse(
        fmt::format("node 目标版本不一致：target_node_version={} 与 manifest.node.version={} "
                    "不匹配，拒绝安装（失败即重部署）",
                    *target, in.pinned));
  // A name without a readable version passes, since the target has already been matched to the
  // pin.
  if (auto named = node_archive_version(*in.archive); named && *named != in.pinned)
    return refuse(
        fmt::format("node 行包版本不一致：archive={} 与 manifest.node.version={} "
                    "不匹配，拒绝安装（失败即重部署）",
                    *named, in.pinned));
  kUpgradeLog.info("[cli-upgrade][CN] node 版本校验通过：manifest.node.version={}", in.pinned);
  return PinPass{};
}

}  // namespace tw::commands::upgrade
