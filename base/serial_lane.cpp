#include "base/serial_lane.h"

#include <utility>

namespace tw {

void SerialLane::post(Runtime& runtime, Runtime::Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (running_) return;  // the running drain takes it in turn
    running_ = true;
  }
  runtime.spawn_blocking([self = shared_from_this()] { self->drain(); });
}

void SerialLane::drain() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Runtime::Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The posters answer their own failures; the lane goes on with the next.
    }
    task = nullptr;
    lock.lock();
  }
  running_ = false;
  idle_.notify_all();
}

bool SerialLane::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return !running_ && queue_.empty(); });
}

}  // namespace tw
