#pragma once
// Whether processes a test started (or their descendants) have ended, from
// /proc: a process the kernel still lists as a zombie has ended too.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tw::fakes {

inline bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  if (close == std::string::npos || line.size() < close + 3) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

// Waits until `done` holds, bounded (about a minute) but not timed: a loaded
// machine may take seconds to start or end a process, and no test should fail
// for that; whether it holds.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2400 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return done();
}

// SIGKILL lands at once, the end takes a moment: whether the process ended.
inline bool ends_soon(int pid) {
  return eventually([pid] { return process_ended(pid); });
}

}  // namespace tw::fakes
