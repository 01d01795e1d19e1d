#include "base/runtime.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"

namespace tw {

namespace {

constexpr std::size_t kMaxThreadsPerPool = 512;
constexpr std::chrono::seconds kIdleThreadLifetime{30};

// A task that throws must not end the program: the failure is logged and dropped.
void run_guarded(const Runtime::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::kApp.error("[runtime] task failed: {}", e.what());
  } catch (...) {
    log::kApp.error("[runtime] task failed with an unknown exception");
  }
}

// A pool that starts a thread whenever no idle one can take a task, reuses idle
// threads, and lets them end after a while without work.
struct Pool {
  std::deque<Runtime::Task> queue;
  std::condition_variable work;
  std::size_t threads = 0;
  std::size_t idle = 0;
};

struct TimerEntry {
  std::chrono::steady_clock::time_point due;
  std::uint64_t order;  // keeps equal deadlines in submission order
  Runtime::Task task;
  bool operator>(const TimerEntry& o) const { return due != o.due ? due > o.due : order > o.order; }
};

}  // namespace

// One mutex guards both pools and the timer: shutting down then only has to
// wait until no thread of either pool is left, even when tasks of one pool
// keep handing work to the other.
struct Runtime::Impl {
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t live_threads = 0;
  bool stopping = false;
  Pool tasks;
  Pool blocking;

  std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<>> timers;
  std::condition_variable timer_changed;
  std::uint64_t timer_order = 0;
  bool timer_stopping = false;
  std::thread timer_thread;

  Impl() : timer_thread([this] { timer_loop(); }) {}

  void submit(Pool& pool, Task task) {
    std::unique_lock lock(mutex);
    pool.queue.push_back(std::move(task));
    // Each queued task needs its own idle thread; otherwise start one more.
    if (pool.idle >= pool.queue.size()) {
      pool.work.notify_one();
      return;
    }
    if (pool.threads >= kMaxThreadsPerPool) return;  // a busy thread takes it later
    ++pool.threads;
    ++live_threads;
    try {
      std::thread([this, &pool] { worker(pool); }).detach();
    } catch (const std::system_error& e) {
      --pool.threads;
      if (--live_threads == 0) all_done.notify_all();
      log::kApp.error("[runtime] cannot start a thread: {}", e.what());
      if (pool.threads > 0) return;
      // No thread will ever take the task: run it here rather than lose it.
      auto orphan = std::move(pool.queue.back());
      pool.queue.pop_back();
      lock.unlock();
      run_guarded(orphan);
    }
  }

  void worker(Pool& pool) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!pool.queue.empty()) {
        Task task = std::move(pool.queue.front());
        pool.queue.pop_front();
        lock.unlock();
        run_guarded(task);
        task = nullptr;  // release captures before taking the lock again
        lock.lock();
        continue;
      }
      if (stopping) break;
      ++pool.idle;
      const bool woke = pool.work.wait_for(lock, kIdleThreadLifetime,
                                           [&] { return !pool.queue.empty() || stopping; });
      --pool.idle;
      if (!woke) break;  // idle for too long
    }
    --pool.threads;
    if (--live_threads == 0) all_done.notify_all();
    // Nothing of *this is touched after the lock is released.
  }

  void timer_loop() {
    std::unique_lock lock(mutex);
    while (!timer_stopping) {
      if (timers.empty()) {
        timer_changed.wait(lock);
        continue;
      }
      const auto due = timers.top().due;
      if (std::chrono::steady_clock::now() < due) {
        timer_changed.wait_until(lock, due);
        continue;
      }
      // priority_queue::top is const; the entry is popped right after.
      Task task = std::move(const_cast<TimerEntry&>(timers.top()).task);
      timers.pop();
      lock.unlock();
      run_guarded(task);
      task = nullptr;
      lock.lock();
    }
  }

  void shut_down() {
    {
      std::lock_guard lock(mutex);
      timer_stopping = true;
      timer_changed.notify_all();
    }
    timer_thread.join();
    std::unique_lock lock(mutex);
    stopping = true;
    tasks.work.notify_all();
    blocking.work.notify_all();
    all_done.wait(lock, [&] { return live_threads == 0; });
  }
};

Runtime& Runtime::shared() {
  // Deliberately never destroyed: worker threads may still run while static
  // objects are torn down at exit.
  static Runtime* const runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime::~Runtime() {
  impl_->shut_down();
}

// Tasks may block their thread too (some commands wait for a child process on
// it), so the task pool grows like the blocking one instead of being fixed.
void Runtime::spawn(Task task) {
  impl_->submit(impl_->tasks, std::move(task));
}

void Runtime::spawn_blocking(Task task) {
  impl_->submit(impl_->blocking, std::move(task));
}

void Runtime::after(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->timer_stopping) return;
  impl_->timers.push(
      {std::chrono::steady_clock::now() + delay, impl_->timer_order++, std::move(task)});
  impl_->timer_changed.notify_all();
}

}  // namespace tw
