#include "base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, BlockedJobsDoNotStarveShortTasks) {
  Runtime rt;
  constexpr int kBlocked = 20;
  std::latch release(1);
  std::latch all_running(kBlocked);
  // Blocked both on the blocking pool and as plain tasks (commands may wait
  // for a child process on their own task).
  for (int i = 0; i < kBlocked; ++i) {
    auto hold = [&] {
      all_running.count_down();
      release.wait();
    };
    if (i % 2 == 0)
      rt.spawn_blocking(hold);
    else
      rt.spawn(hold);
  }
  all_running.wait();  // would hang if a pool were capped below 20 threads

  std::promise<std::string> short_task;
  rt.spawn([&] { short_task.set_value("task ran"); });
  auto blocking_answer = rt.run_blocking([] { return 42; });
  EXPECT_EQ(short_task.get_future().get(), "task ran");
  EXPECT_EQ(blocking_answer.get(), 42);
  release.count_down();
}

TEST(Runtime, RunBlockingReturnsValuesAndExceptions) {
  Runtime rt;
  std::vector<std::future<int>> results;
  for (int i = 0; i < 50; ++i)
    results.push_back(rt.run_blocking([i] { return i * i; }));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(results[i].get(), i * i);

  auto text = rt.run_blocking([] { return std::string("done"); });
  EXPECT_EQ(text.get(), "done");
  auto failing = rt.run_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(Runtime, AfterFiresInDeadlineOrder) {
  Runtime rt;
  std::mutex m;
  std::vector<int> order;
  std::latch fired(3);
  auto note = [&](int n) {
    return [&, n] {
      {
        std::lock_guard lock(m);
        order.push_back(n);
      }
      fired.count_down();
    };
  };
  rt.after(60ms, note(3));
  rt.after(0ms, note(1));
  rt.after(30ms, note(2));
  fired.wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Runtime, ThrowingTasksAreDroppedAndThePoolKeepsWorking) {
  Runtime rt;
  rt.spawn([] { throw std::runtime_error("task failure"); });
  rt.spawn_blocking([] { throw 7; });
  rt.after(0ms, [] { throw std::logic_error("timer failure"); });
  std::promise<void> task_ok, blocking_ok, timer_ok;
  rt.after(1ms, [&] { timer_ok.set_value(); });
  rt.spawn([&] { task_ok.set_value(); });
  rt.spawn_blocking([&] { blocking_ok.set_value(); });
  task_ok.get_future().get();
  blocking_ok.get_future().get();
  timer_ok.get_future().get();
}

TEST(Runtime, DestructorWaitsForRunningAndQueuedWork) {
  std::atomic<int> finished{0};
  {
    Runtime rt;
    for (int i = 0; i < 10; ++i) {
      rt.spawn_blocking([&] {
        std::this_thread::sleep_for(20ms);
        ++finished;
      });
      // Work handed from one pool to the other while shutting down still runs.
      rt.spawn([&] {
        std::this_thread::sleep_for(10ms);
        rt.spawn_blocking([&] { ++finished; });
      });
    }
  }
  EXPECT_EQ(finished, 20);
}

TEST(Runtime, SharedIsOneInstance) {
  EXPECT_EQ(&Runtime::shared(), &Runtime::shared());
  EXPECT_EQ(Runtime::shared().run_blocking([] { return 5; }).get(), 5);
}

}  // namespace
}  // namespace tw
