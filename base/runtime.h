#pragma once
// The program's asynchronous run time: asynchronous commands run as tasks,
// long blocking work (child processes, extraction, hashing) on a pool that
// grows on demand, so that a long run never starves short commands.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tw {

class Runtime {
 public:
  using Task = std::function<void()>;

  static Runtime& shared();

  Runtime();
  ~Runtime();  // waits for running work
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One task per asynchronous command call.
  void spawn(Task task);
  // Blocking work; a thread is always available (idle threads are reused).
  void spawn_blocking(Task task);
  // Runs `task` once after `delay` on the timer thread; keep it short.
  void after(std::chrono::milliseconds delay, Task task);

  // Runs `f` on the blocking pool and returns a future of its result.
  template <typename F>
  auto run_blocking(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = job->get_future();
    spawn_blocking([job] { (*job)(); });
    return fut;
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tw
