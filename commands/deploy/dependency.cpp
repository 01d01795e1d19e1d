// `check_dependency`: runs the dependency's own version query and reads its answer.
#include <charconv>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "commands/deploy/detect.h"
#include "commands/deploy/log_targets.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRequiredNodeMajor = 22;

// The child's trimmed standard output when it started and exited with 0 in
// time; nullopt otherwise.
std::optional<std::string> answer_of(host::SpawnRequest request, std::chrono::milliseconds limit) {
  // The limit becomes a deadline at the moment of the call, so each query gets the full time for
  // itself. Empty output from a successful run still counts as an answer.
  auto run = sdk::spawn_hidden_capture(std::move(request), host::Clock::now() + limit);
  if (!run || !run->success || run->timed_out) return std::nullopt;
  return std::string(text::trim(run->stdout_text));
}

std::vector<std::string> own_environment() {
  return host::environment_with_path(host::process_path().value_or(""));
}

std::optional<std::string> node_version(const fs::path& node, std::chrono::milliseconds limit) {
  return answer_of(host::SpawnRequest{node.string(), {"-v"}, own_environment()}, limit);
}

// Compares the major number only: "v22.0.0" passes, "v21.9.0" does not, and a version that cannot
// be parsed fails.
bool meets_node_requirement(const std::string& version) {
  auto major = node_major_version(version);
  return major && *major >= kRequiredNodeMajor;
}

// Asks the deployed Node and the one on the Path separately. A deployed one that answers is
// reported even when it is too old: deployed v20 beside v22 on the Path gives installed, v20,
// requirement not met, system available. Without a deployed one, a Path node counts only if it
// qualifies; an older one is reported as not installed.
DependencyStatus check_node(std::chrono::milliseconds limit) {
  const auto& profile = host::current_profile();
  std::optional<std::string> deployed;
  if (auto dir = sdk::find_deployed_node_dir(profile)) {
    const fs::path node = sdk::node_executable_in(*dir, profile);
    std::error_code ec;
    if (fs::exists(node, ec)) deployed = node_version(node, limit);
  }
  const auto on_path = sdk::find_node_in_path(profile);
  bool path_qualifies = false;
  if (on_path) {
    auto v = node_version(*on_path, limit);
    path_qualifies = v && meets_node_requirement(*v);
  }
  if (deployed) return {true, deployed, meets_node_requirement(*deployed), path_qualifies};
  // The requirement field speaks of the deployed copy, so it stays false here and the last field
  // carries the good news.
  if (path_qualifies) return {true, node_version(*on_path, limit), false, true};
  return {false, std::nullopt, false, false};
}

// Prefers the resolved node and entry script and otherwise lets the program be found by name on
// the built path. No minimum version applies, so any successful answer meets the requirement.
DependencyStatus check_tidewick(std::chrono::milliseconds limit) {
  auto env = host::environment_with_path(sdk::build_path_env());
  host::SpawnRequest request;
  if (auto found = sdk::resolve_node_and_entry()) {
    kDetectLog.debug("[detect] 使用 node={} mjs={}", found->node.string(), found->entry.string());
    request = {found->node.string(),
               {std::string(sdk::kNodeQuietFlag), found->entry.string(), "--version"},
               std::move(env)};
  } else {
    kDetectLog.debug("[detect] node 或 tidewick.mjs 未找到，回退到系统 PATH 的 tidewick");
    request = {std::string(sdk::kPlatformProgram), {"--version"}, std::move(env)};
  }
  auto out = answer_of(std::move(request), limit);
  if (!out) return {};
  return {true, std::move(out), true, std::nullopt};
}

DependencyStatus check_git(std::chrono::milliseconds limit) {
  auto out = answer_of(host::SpawnRequest{"git", {"--version"}, own_environment()}, limit);
  if (!out) return {};
  std::optional<std::string> version;
  // The version is the last word of the answer: "git version 2.43.0" yields "2.43.0". An answer
  // without blanks is taken whole, and an empty one leaves git installed with no version.
  const auto last_blank = out->find_last_of(" \t\r\n\v\f");
  std::string last = last_blank == std::string::npos ? *out : out->substr(last_blank + 1);
  if (!last.empty()) version = std::move(last);
  return {true, std::move(version), true, std::nullopt};
}

}  // namespace

// Takes the number before the first dot, so "v22.11.0" gives 22, and a bare "22" works too. The
// plus sign is removed by hand because from_chars does not accept one.
std::optional<std::uint32_t> node_major_version(std::string_view version) {
  while (!version.empty() && version.front() == 'v')
    version.remove_prefix(1);
  version = version.substr(0, version.find('.'));
  if (!version.empty() && version.front() == '+') version.remove_prefix(1);
  if (version.empty()) return std::nullopt;
  std::uint32_t major = 0;
  const auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), major);
  // The whole part must be digits: "22x" stops early and a number beyond 32 bits sets an error,
  // and both give nullopt.
  if (ec != std::errc() || end != version.data() + version.size()) return std::nullopt;
  return major;
}

DependencyStatus check_dependency(std::string_view name, std::chrono::milliseconds limit) {
  if (name == "node") return check_node(limit);
  if (name == "tidewick") return check_tidewick(limit);
  if (name == "git") return check_git(limit);
  // An unknown name is no error; it gets the same default status as a dependency that did not
  // answer.
  return {};
}

}  // namespace tw::commands::deploy
