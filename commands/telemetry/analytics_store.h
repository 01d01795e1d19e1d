#pragma once
// The pending analytics store: analytics lines the front end could not
// deliver, kept as text in "analytics/pending.ndjson" of the program's data
// folder until the next start reads them back and clears the file. The store
// never parses what it keeps; above its cap new text is dropped. Its lines
// end with a line feed, the last one included: a line without one was cut
// short.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/result.h"

namespace tw::commands::telemetry {

// New text is appended only while the file holds fewer bytes than this.
inline constexpr std::uint64_t kAnalyticsStoreCap = 2 * 1024 * 1024;

// The program's data folder, or why it cannot be named.
using DataDir = Result<std::filesystem::path>;

// Creates the folder "analytics" and returns the store file's path.
Result<std::filesystem::path> analytics_store_path(const DataDir& data_dir);

// `analytics_store_append`: appends `lines` unchanged, or drops it (with a
// warning) when the file has reached the cap.
Status analytics_store_append(const DataDir& data_dir, std::string_view lines);
// `analytics_store_read_pending`: every whole line of the file (ended by its
// line feed, valid UTF-8); "" when there is none.
// A line cut short by a kill during an append, or one of broken text, is
// skipped; `analytics_store_append` cuts an unfinished last line first.
Result<std::string> analytics_store_read_pending(const DataDir& data_dir);
// `analytics_store_clear`: deletes the file; a missing file is success.
Status analytics_store_clear(const DataDir& data_dir);

void register_analytics_store_commands(cmd::CommandTable& table);

}  // namespace tw::commands::telemetry
