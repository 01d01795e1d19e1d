#pragma once
// Which window may call which shell operation ("plugin:<group>|<op>"). Built
// once from the permission manifest and the capability files that the front
// end ships as data; immutable afterwards.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tw::shell {

inline constexpr std::string_view kShellOperationPrefix = "plugin:";

bool is_shell_operation(std::string_view name);

class CapabilitySet {
 public:
  // `manifest_json`: {"sets": {"<permission>": ["<permission or plugin:op>", ...]}}.
  // Each capability: {"identifier", "windows": [labels], "permissions": [...]}.
  // A permission is a set of the manifest, an operation identifier, or
  // "<group>:allow-<op>" (so "core:window:allow-start-dragging" grants
  // "plugin:window|start_dragging").
  static Result<CapabilitySet> from_json(std::string_view manifest_json,
                                         const std::vector<std::string_view>& capability_jsons);

  void grant(const std::string& operation, const std::string& window);

  // Permitted when a grant of `operation` names `window` and the caller is a
  // page of the app's own origin; otherwise "<operation> not allowed by ACL".
  Status check(std::string_view operation, std::string_view window, bool app_origin) const;

  std::size_t operation_count() const { return grants_.size(); }
  std::vector<std::string> operations_of(std::string_view window) const;

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> grants_;
};

std::string not_allowed_error(std::string_view operation);

}  // namespace tw::shell
