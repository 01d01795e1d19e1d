#pragma once
// The log targets of the window and its web view.
#include "base/log.h"

namespace tw::shell {

inline constexpr log::Target kWindowLog{log::kWindowModule};
inline constexpr log::Target kWebViewLog{log::kWebViewModule};

}  // namespace tw::shell
