// The task runtime and the blocking pool: bounds, bursts, failures to start a
// thread, idle threads ending.
#include "tessaron/app/runtime.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::app::runtime {
namespace {

// Threads of this process now.
std::size_t os_threads() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

void raise_to(std::atomic<std::size_t>& peak, std::size_t value) {
  for (std::size_t seen = peak.load(); value > seen && !peak.compare_exchange_weak(seen, value);) {
  }
}

TEST(TaskRuntime, TasksUpToTheBoundRunAtOnce) {
  // Every task waits until all have started: this only finishes when each
  // got a thread of its own.
  constexpr std::size_t kTasks = 6;
  TaskRuntime runtime({.max_threads = kTasks, .max_blocking = 1});
  std::latch all_started(kTasks);
  std::atomic<std::size_t> finished{0};
  for (std::size_t i = 0; i < kTasks; ++i)
    ASSERT_TRUE(runtime.spawn([&] {
      all_started.arrive_and_wait();
      finished++;
    }));
  runtime.wait_idle();
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(runtime.peak_thread_count(), kTasks);
}

TEST(TaskRuntime, ABurstFarAboveTheBoundCompletesWithinIt) {
  // A third of the tasks wait for the blocking pool, as the item commands do.
  struct Case {
    const char* what;
    TaskLimits limits;
    std::size_t pool_threads;
  };
  const Case cases[] = {
      {"a blocking lane below the bound", {.max_threads = 12, .max_blocking = 4}, 4},
      {"every thread may wait for the pool", {.max_threads = 4, .max_blocking = 4}, 2},
  };
  constexpr int kTasks = 20'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t threads_before = os_threads();
    BlockingPool pool(c.pool_threads);
    TaskRuntime runtime(c.limits);
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::size_t> peak_waiting{0};
    std::atomic<std::size_t> peak_os_threads{0};
    for (int i = 0; i < kTasks; ++i) {
      if (i % 3 == 0) {
        ASSERT_TRUE(runtime.spawn(
            [&, i] {
              raise_to(peak_waiting, ++waiting);
              if (pool.spawn_blocking([i] { return 2 * i; }).get() != 2 * i) wrong++;
              --waiting;
              finished++;
            },
            Lane::blocking));
      } else {
        ASSERT_TRUE(runtime.spawn([&, i] {
          if (i % 100 == 1) raise_to(peak_os_threads, os_threads());
          finished++;
        }));
      }
    }
    runtime.wait_idle();
    EXPECT_EQ(finished.load(), kTasks);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(runtime.peak_thread_count(), c.limits.max_threads);
    EXPECT_LE(peak_waiting.load(), c.limits.max_blocking);
    // What the system saw: the task threads, the pool's and those before.
    EXPECT_LE(peak_os_threads.load(), threads_before + c.limits.max_threads + c.pool_threads);
  }
}

TEST(TaskRuntime, AJammedPoolLeavesThreadsForTheOtherTasks) {
  BlockingPool pool(2);
  TaskRuntime runtime({.max_threads = 4, .max_blocking = 2});
  std::promise<void> release;
  std::shared_future<void> jam = release.get_future().share();
  std::atomic<int> store_done{0};
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(runtime.spawn(
        [&] {
          pool.spawn_blocking([jam] { jam.wait(); }).get();
          store_done++;
        },
        Lane::blocking));
  // Queued after all of them, and still run while the pool is stuck.
  std::promise<void> other_ran;
  ASSERT_TRUE(runtime.spawn([&] { other_ran.set_value(); }));
  // A minute at most: far more than the run needs, however busy the machine.
  EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(store_done.load(), 0);
  release.set_value();
  runtime.wait_idle();
  EXPECT_EQ(store_done.load(), 50);
  EXPECT_LE(runtime.peak_thread_count(), 4u);
}

// In a child process that can start no more threads: a thread that cannot be
// started never escapes. With no thread alive the task is handed back
// unrun; with one alive the tasks wait for it. The pool refuses a closure it
// has no thread for, without running it.
TEST(TaskRuntime, AThreadThatCannotStartLeavesTheTaskQueuedOrHandsItBack) {
  constexpr int kCannotTest = 77;
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
      if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
      }
    };
    TaskRuntime alive({.max_threads = 4, .max_blocking = 1, .idle_timeout = std::chrono::minutes(1)});
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    check(alive.spawn([gate] { gate.wait(); }).has_value(), "the first task starts its thread");

    // A user without privileges, allowed no more processes.
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) std::_Exit(kCannotTest);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(kCannotTest);
    try {
      std::thread([] {}).join();
      std::_Exit(kCannotTest);
    } catch (const std::system_error&) {
    }

    {
      TaskRuntime empty({.max_threads = 4, .max_blocking = 1});
      bool ran = false;
      auto spawned = empty.spawn([&] { ran = true; });
      check(!spawned && !spawned.error().empty(), "a runtime without threads reports the failure");
      check(empty.thread_count() == 0, "no thread is counted");
      empty.wait_idle();  // the task is not counted as pending
      check(!ran, "the handed-back task never ran");
    }

    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) check(alive.spawn([&] { ran++; }).has_value(), "a task is queued for the live thread");
    release.set_value();
    alive.wait_idle();
    check(ran.load() == 3, "the live thread ran the queued tasks");
    check(alive.peak_thread_count() == 1, "no second thread");

    BlockingPool pool(2);
    bool pool_ran = false;
    try {
      pool.spawn_blocking([&] { pool_ran = true; });
      check(false, "the pool refuses the closure");
    } catch (const std::system_error&) {
    }
    check(!pool_ran, "the refused closure never ran");
    std::_Exit(failures == 0 ? 0 : 1);  // without the leak check, which needs a thread
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotTest) GTEST_SKIP() << "this process cannot be kept from starting threads";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TaskRuntime, AThrowingTaskLeavesTheRuntimeWorking) {
  TaskRuntime runtime;
  ASSERT_TRUE(runtime.spawn([] { throw std::runtime_error("task failed"); }));
  runtime.wait_idle();
  std::atomic<bool> ran{false};
  ASSERT_TRUE(runtime.spawn([&] { ran = true; }));
  runtime.wait_idle();
  EXPECT_TRUE(ran);
}

TEST(TaskRuntime, IdleThreadsEndAndNewTasksStillRun) {
  TaskRuntime runtime({.idle_timeout = std::chrono::milliseconds(10)});
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(runtime.spawn([] {}));
  runtime.wait_idle();
  // A minute at most: far more than the 10 ms idle time needs, however busy the machine.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       runtime.thread_count() > 0 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runtime.thread_count(), 0u);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(runtime.spawn([&] { ran = true; }));
  runtime.wait_idle();
  EXPECT_TRUE(ran);
}

TEST(TaskRuntime, DestructionWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  {
    TaskRuntime runtime;
    ASSERT_TRUE(runtime.spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    }));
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

TEST(BlockingPool, SpawnedTasksRunOnThePoolAndAreWaitedFor) {
  BlockingPool pool(2);
  BlockingPool other(1);
  EXPECT_FALSE(pool.on_pool_thread());
  std::atomic<int> on_pool{0};
  std::atomic<int> on_other{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool.spawn([&] {
      if (pool.on_pool_thread()) ++on_pool;
      if (other.on_pool_thread()) ++on_other;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++done;
    }));
  }
  // A throwing task is logged and dropped; the pool goes on.
  ASSERT_TRUE(pool.spawn([] { throw std::runtime_error("a failing command"); }));
  pool.wait_idle();
  EXPECT_EQ(done.load(), 6);
  EXPECT_EQ(on_pool.load(), 6);
  EXPECT_EQ(on_other.load(), 0);
  EXPECT_EQ(pool.spawn_blocking([&] { return pool.on_pool_thread(); }).get(), true);
}

}  // namespace
}  // namespace tessaron::app::runtime
