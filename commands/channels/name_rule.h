#pragma once
// The rule for a channel name that becomes a word of a command line or a key
// of the configuration: trimmed, then only Unicode letters and digits (any
// script), "-" and "_".
#include <string>
#include <string_view>

#include "base/result.h"

namespace tw::commands::channels {

// The refusal of a name with a character outside the rule.
inline constexpr std::string_view kInvalidChannelName = "invalid channel name";

enum class NameProblem { Empty, BadCharacter };
using NameCheck = Result<std::string, NameProblem>;

// The trimmed name, or why it is refused.
NameCheck check_channel_name(std::string_view received);

// A text that begins with "-" would reach the tool as an option rather than
// as the name, package or id it stands for.
bool looks_like_option(std::string_view arg);

}  // namespace tw::commands::channels
