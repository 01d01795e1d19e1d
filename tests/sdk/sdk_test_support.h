#pragma once
// What the SDK tests share: a HOME of their own with a tools tree that holds
// the machine's Node.js and the fake platform package, the calls the fake
// recorded, a log file to read back, and an event recorder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/events.h"
#include "base/json.h"
#include "tests/fakes/elements.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/files.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/temp_dir.h"

namespace tw::sdk::testing {

namespace fs = std::filesystem;

using fakes::mode_of;
using fakes::slurp;
using fakes::write_text;

// The machine's `node`, found through the test's own PATH.
inline fs::path machine_node() {
  const char* path = std::getenv("PATH");
  std::stringstream entries(path ? path : "");
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    fs::path candidate = fs::path(dir) / "node";
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

inline fs::path fixture_package() {
  return fs::path(TW_SOURCE_DIR) / "tests/fixtures/tidewick";
}

// Log records of the test, read back from a log file.
using LogCapture = fakes::LogCapture;

// Keeps the "line" of every deploy:log event.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json, std::string_view) override {
    std::lock_guard lock(mutex_);
    if (event == "deploy:log") lines_.push_back(json::Value::parse(payload_json).at("line"));
    payloads_.push_back(std::move(payload_json));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> payloads_;
};

inline constexpr const char* kNodeFolder = "node-v22.0.0-linux-x64";

// A HOME folder of the test's own. `deploy()` builds <home>/kzqtidewick/tools
// with a Node.js folder (bin/node: a link to the machine's node) and the fake
// platform in the npm prefix `tidewick`.
class PlatformHome {
 public:
  PlatformHome() : home_("HOME", dir_.path().string()), profile_("USERPROFILE", std::nullopt) {}

  const fs::path& home() const { return dir_.path(); }
  fs::path tools() const { return dir_ / "kzqtidewick" / "tools"; }
  fs::path node_bin() const { return tools() / kNodeFolder / "bin"; }
  fs::path entry() const { return tools() / "tidewick/node_modules/tidewick/tidewick.mjs"; }
  fs::path config_file() const { return dir_ / ".tidewick" / "tidewick.json"; }

  void deploy() {
    fs::create_directories(node_bin());
    fs::create_symlink(machine_node(), node_bin() / "node");
    fs::path pkg = entry().parent_path();
    fs::create_directories(pkg);
    fs::copy(fixture_package(), pkg, fs::copy_options::recursive);
  }

  // Rules for the fake platform (see tests/fixtures/tidewick/README.md).
  void control(const json::Value& rules) {
    write_text(dir_ / ".fake-tidewick" / "control.json",
               json::to_text(json::Value{{"rules", rules}}));
  }

  // Every call the fake recorded: {"argv": [...], "cwd": ..., "path": ...}.
  std::vector<json::Value> calls() const {
    std::vector<json::Value> out;
    std::ifstream in(dir_ / ".fake-tidewick" / "calls.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(json::Value::parse(line));
    return out;
  }
  // The last call; a failed check and null when the fake recorded none.
  json::Value last_call() const { return fakes::last_of(calls()); }

 private:
  fakes::TempDir dir_;
  fakes::EnvGuard home_;
  fakes::EnvGuard profile_;
};

}  // namespace tw::sdk::testing
