#pragma once
// Channel state as the platform's tool reports it: the status probe, the
// summary per channel for the channel page, and the probe handed on whole.
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tw::commands::channels {

// "channels status --probe --json" through the runner: its stdout, or its error.
Result<std::string> status_probe_json();

// One record {id, name, enabled, status, account} per element of the
// probe's `channelMeta` that has a non-empty string id, in order. Anything
// else of unexpected shape is skipped or read as unset, never an error.
json::Record summarize_channels(const json::Value& probe);

// `list_channels`: the summaries of a fresh probe.
Result<json::Record> list_channels();

// `get_channels_status`: the probe's JSON as parsed.
Result<json::Value> get_channels_status();

}  // namespace tw::commands::channels
