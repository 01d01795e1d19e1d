#pragma once
// A fast reader for large JSON texts (a page's call may carry megabytes),
// built on simdjson. It answers only when it is sure: the value it returns is
// exactly the one nlohmann's parser reads from the same text (same types,
// same numbers, same strings, a repeated key keeps its last value). When the
// text is malformed, nested deeper than the limit, or uses a form whose
// reading it cannot vouch for (a byte-order mark, an integer beyond 64 bits,
// a negative zero), it returns nothing and the caller reads the text the
// usual way, which also words the error.
#include <optional>
#include <string_view>

#include "base/json.h"

namespace tw::json {

std::optional<Value> read_fast(std::string_view text, int depth_limit);

// Drops the calling thread's buffers kept from a large text (a run of large
// calls has ended).
void release_fast_reader_buffers();

}  // namespace tw::json
