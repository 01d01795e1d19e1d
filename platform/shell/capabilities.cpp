/*
 * Turns the permission manifest and the capability files into a map from operation to the windows
 * that may call it. Each permission is expanded through the manifest's sets down to plain
 * operation names, which are then granted to the windows of the capability that listed it. Checks
 * only read the map, and what it does not hold is refused.
 */
#include "platform/shell/capabilities.h"

#include <optional>

#include "base/json.h"

namespace tw::shell {

namespace {

using Sets = std::map<std::string, std::vector<std::string>, std::less<>>;

// "core:window:allow-start-dragging" -> "plugin:window|start_dragging".
std::optional<std::string> allow_form(std::string_view permission) {
  // For "core:window:allow-start-dragging" the mark is found at 11: the group before it loses
  // "core:" and becomes "window", and the operation starts at 18, past the 7 characters of
  // ":allow-".
  auto at = permission.rfind(":allow-");
  if (at == std::string_view::npos) return std::nullopt;
  std::string group(permission.substr(0, at));
  if (group.rfind("core:", 0) == 0) group.erase(0, 5);
  std::string op(permission.substr(at + 7));
  if (group.empty() || op.empty()) return std::nullopt;
  for (char& c : op)
    if (c == '-') c = '_';
  return std::string(kShellOperationPrefix) + group + "|" + op;
}

// Adds the operations behind `permission` to `out`. The order of the cases matters: a set of the
// manifest wins over the allow form, so a set may itself be named "x:allow-y". On failure `out`
// may already hold some members; the caller then gives up the whole result.
Status expand(const Sets& sets, const std::string& permission, std::set<std::string>& out,
              int depth) {
  // The first call has depth 0, so 16 levels below it pass and the next fails. This also ends a
  // set that contains itself, which would otherwise recurse forever.
  if (depth > 16) return err("permission sets nest too deeply at " + permission);
  if (is_shell_operation(permission)) {
    out.insert(permission);
    return {};
  }
  if (auto it = sets.find(permission); it != sets.end()) {
    for (const auto& member : it->second) {
      auto st = expand(sets, member, out, depth + 1);
      if (!st) return st;
    }
    return {};
  }
  if (auto op = allow_form(permission)) {
    out.insert(*op);
    return {};
  }
  return err("unknown permission " + permission);
}

Result<json::Value> parse(std::string_view text, std::string_view what) {
  auto v = json::Value::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return err(std::string(what) + " is not a JSON object");
  return v;
}

// A missing key or a value that is not an array gives an empty list, and items that are not
// strings are skipped. A capability without "windows" therefore grants nothing.
std::vector<std::string> strings_of(const json::Value& v, std::string_view key) {
  std::vector<std::string> out;
  auto it = v.find(std::string(key));
  if (it == v.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

bool is_shell_operation(std::string_view name) {
  // substr shortens itself to the name's length, so a name shorter than the prefix just compares
  // unequal.
  return name.substr(0, kShellOperationPrefix.size()) == kShellOperationPrefix;
}

std::string not_allowed_error(std::string_view operation) {
  return std::string(operation) + " not allowed by ACL";
}

Result<CapabilitySet> CapabilitySet::from_json(
    std::string_view manifest_json, const std::vector<std::string_view>& capability_jsons) {
  auto manifest = parse(manifest_json, "permission manifest");
  if (!manifest) return err(manifest.error());
  Sets sets;
  if (auto it = manifest->find("sets"); it != manifest->end() && it->is_object())
    for (const auto& [name, members] : it->items())
      sets[name] = strings_of(*it, name);

  CapabilitySet out;
  for (auto text : capability_jsons) {
    auto cap = parse(text, "capability");
    if (!cap) return err(cap.error());
    // Collected afresh for each capability, so its operations reach only its own windows: 3
    // operations and 2 windows make 6 grants. The set drops operations that several permissions
    // share.
    std::set<std::string> ops;
    for (const auto& permission : strings_of(*cap, "permissions")) {
      auto st = expand(sets, permission, ops, 0);
      if (!st) return err(st.error());
    }
    for (const auto& window : strings_of(*cap, "windows"))
      for (const auto& op : ops)
        out.grant(op, window);
  }
  return out;
}

void CapabilitySet::grant(const std::string& operation, const std::string& window) {
  grants_[operation].insert(window);
}

Status CapabilitySet::check(std::string_view operation, std::string_view window,
                            bool app_origin) const {
  // A foreign origin, an unknown operation and a window without the grant all end in the same
  // error, so the caller cannot tell them apart.
  if (app_origin) {
    auto it = grants_.find(operation);
    if (it != grants_.end() && it->second.count(window) != 0) return {};
  }
  return err(not_allowed_error(operation));
}

// Walks the whole map, so the result comes out sorted by operation name.
std::vector<std::string> CapabilitySet::operations_of(std::string_view window) const {
  std::vector<std::string> out;
  for (const auto& [op, windows] : grants_)
    if (windows.count(window) != 0) out.push_back(op);
  return out;
}

}  // namespace tw::shell
