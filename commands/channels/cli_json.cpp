/*
 * Cuts the JSON document out of a tool's printed output and parses it, passing over the text
 * before the first "{".
 */
#include "commands/channels/cli_json.h"

#include <fmt/format.h>

#include "base/json_strict.h"
#include "base/text.h"

namespace tw::commands::channels {

namespace {

constexpr std::size_t kShownPrefix = 200;

}  // namespace

Result<json::Value> extract_cli_json(std::string_view output) {
  // "{" is never part of a multi-byte character, so a byte search is exact.
  const std::size_t open = output.find('{');
  if (open == std::string_view::npos) {
    // A longer output is cut on a character boundary: if a three-byte character starts at offset
    // 199, the excerpt ends before it and holds 199 bytes.
    const std::size_t shown = output.size() <= kShownPrefix
                                  ? output.size()
                                  : text::floor_char_boundary(output, kShownPrefix);
    return err(fmt::format("No JSON object found in CLI output (len={}, first 200 chars={})",
                           output.size(), output.substr(0, shown)));
  }
  auto node = json::parse_strict(output.substr(open));
  if (!node) return err("Failed to parse JSON: " + node.error().to_string());
  return json::to_value(*node);
}

}  // namespace tw::commands::channels
