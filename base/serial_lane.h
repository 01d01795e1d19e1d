#pragma once
// Tasks that run one after another, in the order they were posted, on the
// run time's blocking pool: work taken off the window's thread keeps the
// order it had there, without holding a thread while the lane is empty.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "base/runtime.h"

namespace tw {

class SerialLane : public std::enable_shared_from_this<SerialLane> {
 public:
  // The lane lives as long as a task of it runs; create it with make_shared.
  void post(Runtime& runtime, Runtime::Task task);
  // Waits until every posted task has run, at most `limit`; false on time-out.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  void drain();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Runtime::Task> queue_;
  bool running_ = false;
};

}  // namespace tw
