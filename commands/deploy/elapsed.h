#pragma once
// Seconds since a moment, for the install and download timing lines.
#include <chrono>

namespace tw::commands::deploy {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tw::commands::deploy
