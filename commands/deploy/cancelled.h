#pragma once
// The exact text a cancelled download or install fails with.

namespace tw::commands::deploy {

inline constexpr const char* kCancelledText = "cancelled";

}  // namespace tw::commands::deploy
