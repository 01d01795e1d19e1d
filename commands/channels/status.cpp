/*
 * Runs the channel status probe as a command and turns its output into either the parsed JSON or
 * one short record per channel. Both `list_channels` and `get_channels_status` start with
 * `status_probe_json` and pass its text to `extract_cli_json`; the former then hands the parsed
 * value to `summarize_channels`. A failed probe or parse goes back to the caller as an error.
 */
#include "commands/channels/status.h"

#include "commands/channels/cli_json.h"
#include "commands/channels/log.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/runner.h"

namespace tw::commands::channels {

namespace {

using sdk::member;

// Set only when present and the JSON value true.
bool flag(const json::Value* entry, std::string_view name) {
  const json::Value* v = member(entry, name);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// The first true flag wins, from strongest to weakest: an entry with both `configured` and
// `running` true gives "running". Reordering the tests would hide the stronger state.
std::string status_of(const json::Value* entry) {
  if (flag(entry, "connected")) return "connected";
  if (flag(entry, "running")) return "running";
  if (flag(entry, "configured")) return "configured";
  return "unknown";
}

// The first account's id, when that is a string.
std::string account_of(const json::Value* accounts) {
  if (accounts == nullptr || !accounts->is_array() || accounts->empty()) return "default";
  const json::Value* id = member(&accounts->front(), "accountId");
  return id != nullptr && id->is_string() ? id->get<std::string>() : "default";
}

}  // namespace

Result<std::string> status_probe_json() {
  return sdk::run_cmd({"channels", "status", "--probe", "--json"});
}

json::Record summarize_channels(const json::Value& probe) {
  json::Record out = json::Record::array();
  const json::Value* meta = member(&probe, "channelMeta");
  // A probe without a `channelMeta` array gives an empty list, which callers can't tell from one
  // that lists no channels.
  if (meta == nullptr || !meta->is_array()) return out;
  const json::Value* channels = member(&probe, "channels");
  const json::Value* accounts = member(&probe, "channelAccounts");
  for (const auto& element : *meta) {
    const json::Value* id_value = member(&element, "id");
    if (id_value == nullptr || !id_value->is_string()) continue;
    const std::string id = id_value->get<std::string>();
    if (id.empty()) continue;
    const json::Value* label = member(&element, "label");
    const json::Value* entry = member(channels, id);
    json::Record summary;
    summary["id"] = id;
    summary["name"] = label != nullptr && label->is_string() ? label->get<std::string>() : id;
    // `enabled` follows `configured` alone, while `status` weighs three flags: an entry with only
    // `connected` true comes out as "connected" but not enabled.
    summary["enabled"] = flag(entry, "configured");
    summary["status"] = status_of(entry);
    summary["account"] = account_of(member(accounts, id));
    out.push_back(std::move(summary));
  }
  return out;
}

Result<json::Record> list_channels() {
  kLog.info("[channels] list_channels called");
  auto output = status_probe_json();
  if (!output) {
    kLog.warn("[channels] list_channels: status_probe_json 失败: {}", output.error());
    return err(output.error());
  }
  auto probe = extract_cli_json(*output);
  if (!probe) return err(probe.error());
  return summarize_channels(*probe);
}

Result<json::Value> get_channels_status() {
  auto output = status_probe_json();
  if (!output) return err(output.error());
  return extract_cli_json(*output);
}

}  // namespace tw::commands::channels
