#pragma once
// What the network, detection and Path tests share: an application handle
// that keeps deploy:log payloads and other events, and a guard that keeps
// every test request away from any proxy of the environment.
#include <mutex>
#include <string>
#include <vector>

#include "base/app_handle.h"
#include "base/json.h"
#include "tests/fakes/env_guard.h"

namespace tw::network_testing {

class LogApp final : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload, std::string_view) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), json::Value::parse(payload)});
  }
  std::vector<json::Value> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload);
    return out;
  }
  std::vector<json::Value> logs() const { return payloads("deploy:log"); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& p : logs())
      out.push_back(p["line"]);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json::Value>> events_;
};

// Loop-back test servers are reached directly, never through a proxy.
struct NoProxy {
  fakes::EnvGuard lower{"no_proxy", "*"};
  fakes::EnvGuard upper{"NO_PROXY", "*"};
};

}  // namespace tw::network_testing
