#pragma once
// Changing the platform's set of chat channels and looking into one: add and
// remove with the tool's progress streamed to the page, a channel's log text,
// and the interactive login in a visible terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/events.h"
#include "base/result.h"

namespace tw::commands::channels {

// "channels add --channel <channel> <flags…>", streamed. The flags' values
// (every element not beginning with "--") are "***" in logs and progress.
// A channel beginning with "-" is refused with "invalid channel name" before
// the tool runs (in both routines); other names pass unchanged.
Result<std::string> channels_add(EventSink& events, const std::string& channel,
                                 const std::vector<std::string>& flags);
// "channels remove --channel <channel> --delete", streamed.
Result<std::string> channels_remove(EventSink& events, const std::string& channel);

// The commands (`get_channel_logs` refuses a leading "-" the same way).
Result<std::string> add_channel(EventSink& events, const std::string& channel,
                                const std::vector<std::string>& flags);
Result<bool> remove_channel(EventSink& events, const std::string& channel);
Result<std::string> get_channel_logs(const std::string& channel,
                                     std::optional<std::uint32_t> lines);

// Opens a terminal running "tidewick channels login --channel <name>" with
// the command shim's folder first on PATH, and returns once it started.
// Errors: "channel name is required", "invalid channel name", the terminal's.
Status launch_channel_login(const std::string& channel);

}  // namespace tw::commands::channels
