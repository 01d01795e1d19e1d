#pragma once
// What the download and install tests share: an application handle that
// keeps events with their arrival times, and small file helpers.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_handle.h"
#include "base/json.h"
#include "tests/fakes/files.h"

namespace tw::install_testing {

namespace fs = std::filesystem;

class TimedApp final : public AppHandle {
 public:
  struct Event {
    std::string name;
    json::Value payload;
    std::chrono::steady_clock::time_point at;
  };
  // Called for each event after it was recorded (on the emitting thread).
  std::function<void(const Event&)> on_event;

  void emit(std::string_view event, std::string payload, std::string_view) override {
    Event e{std::string(event), json::Value::parse(payload), std::chrono::steady_clock::now()};
    {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    if (on_event) on_event(e);
  }
  std::vector<Event> events(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // The `line` of every "deploy:log" event.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : events("deploy:log"))
      out.push_back(e.payload["line"]);
    return out;
  }
  bool logged(std::string_view fragment) const {
    for (const auto& l : log_lines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

using fakes::slurp;
using fakes::write_text;

// Names in a folder, sorted (hidden ones included); none for a missing folder.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tw::install_testing
