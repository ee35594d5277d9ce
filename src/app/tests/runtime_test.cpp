#include "tessaron/app/runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::app::runtime {
namespace {

TEST(TaskRuntime, TasksThatBlockNeverStarveTheOnesQueuedAfterThem) {
  // Every task waits until all have started: this only finishes when each
  // task got a thread of its own.
  constexpr int kTasks = 48;
  TaskRuntime runtime;
  std::latch all_started(kTasks);
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i)
    runtime.spawn([&] {
      all_started.arrive_and_wait();
      finished++;
    });
  runtime.wait_idle();
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_GE(runtime.thread_count(), 1u);
}

TEST(TaskRuntime, AThrowingTaskLeavesTheRuntimeWorking) {
  TaskRuntime runtime;
  runtime.spawn([] { throw std::runtime_error("task failed"); });
  runtime.wait_idle();
  std::atomic<bool> ran{false};
  runtime.spawn([&] { ran = true; });
  runtime.wait_idle();
  EXPECT_TRUE(ran);
}

TEST(TaskRuntime, IdleThreadsEndAndNewTasksStillRun) {
  TaskRuntime runtime(std::chrono::milliseconds(10));
  for (int i = 0; i < 4; ++i) runtime.spawn([] {});
  runtime.wait_idle();
  // A minute at most: far more than the 10 ms idle time needs, however busy the machine.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       runtime.thread_count() > 0 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runtime.thread_count(), 0u);
  std::atomic<bool> ran{false};
  runtime.spawn([&] { ran = true; });
  runtime.wait_idle();
  EXPECT_TRUE(ran);
}

TEST(TaskRuntime, DestructionWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  {
    TaskRuntime runtime;
    runtime.spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

TEST(BlockingPool, GivesResultsAndRethrowsFailures) {
  BlockingPool pool(2);
  auto value = pool.spawn_blocking([] { return 42; });
  auto failure = pool.spawn_blocking([]() -> int { throw std::runtime_error("store failed"); });
  auto nothing = pool.spawn_blocking([] {});
  EXPECT_EQ(value.get(), 42);
  EXPECT_THROW(failure.get(), std::runtime_error);
  nothing.get();
}

TEST(BlockingPool, NeverRunsMoreThanItsBound) {
  BlockingPool pool(3);
  std::mutex mutex;
  int running = 0;
  int peak = 0;
  std::vector<std::future<void>> futures;
  for (int i = 0; i < 24; ++i)
    futures.push_back(pool.spawn_blocking([&] {
      {
        std::lock_guard lock(mutex);
        peak = std::max(peak, ++running);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::lock_guard lock(mutex);
      --running;
    }));
  for (auto& f : futures) f.get();
  EXPECT_LE(peak, 3);
  EXPECT_LE(pool.thread_count(), 3u);
}

}  // namespace
}  // namespace tessaron::app::runtime
