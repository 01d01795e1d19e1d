#pragma once
// Recorders that stand in for the shell in tests: a responder that keeps the
// answer of a call, and an application handle that keeps emitted events.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.h"
#include "base/command_table.h"

namespace tw::fakes {

class RecordingResponder final : public cmd::Responder {
 public:
  struct Answer {
    bool ok;
    std::string json;
  };
  std::optional<Answer> answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  int deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }
  // Waits for the answer of an asynchronous call.
  Answer wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return answer_.has_value(); });
    return *answer_;
  }

 protected:
  void deliver(bool ok, std::string json) override {
    std::lock_guard lock(mutex_);
    answer_ = Answer{ok, std::move(json)};
    ++deliveries_;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
  int deliveries_ = 0;
};

class RecordingApp final : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
    std::string window;
  };
  void emit(std::string_view event, std::string payload_json, std::string_view window) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json), std::string(window)});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads of one event name, in order.
  std::vector<std::string> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// A call of `name` with JSON arguments, answered into the returned responder.
inline std::pair<cmd::Invocation, std::shared_ptr<RecordingResponder>> make_call(
    std::string name, json::Value args, std::string window = "main") {
  auto responder = std::make_shared<RecordingResponder>();
  cmd::Invocation inv{std::move(name), std::move(args), std::move(window), responder};
  return {std::move(inv), responder};
}

}  // namespace tw::fakes
