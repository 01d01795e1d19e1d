#pragma once
// A channel's entry in the platform's configuration, for channels that are
// set up by their settings rather than through the tool's "channels add".
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tw::commands::channels {

// Sets `channels.<trimmed channel>` of tidewick.json to `config` (any JSON
// value, stored whole), keeping every other key. Through the SDK's locked,
// atomic edit: no file or a null document starts from an empty object; a
// file that cannot be read or parsed fails and stays as it is; a root or
// `channels` that is neither an object nor null fails with "Cannot set …"
// and nothing is written. A bad name fails with "invalid channel name".
Status write_channel_config(const std::string& channel, json::Value config);

}  // namespace tw::commands::channels
