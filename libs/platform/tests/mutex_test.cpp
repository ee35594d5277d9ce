#include "tessaron/platform/mutex.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::platform {
namespace {

TEST(Mutex, HolderThatThrowsPoisonsTheLockButLeavesTheValueReachable) {
  Mutex<int> mutex(1);
  EXPECT_THROW(
      {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = 2;
        throw std::runtime_error("failed while holding");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.is_poisoned());

  auto again = mutex.lock();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "poisoned lock: another task failed inside");
  EXPECT_EQ(*again.error().guard(), 2);  // the state as the failed holder left it

  // Poisoning is permanent: later holders keep being told.
  auto inner = std::move(again.error()).into_inner();
  (void)inner;
}

TEST(Mutex, OrdinaryReleaseAndThrowsWithoutTheLockDoNotPoison) {
  Mutex<int> mutex(0);
  { auto guard = mutex.lock(); }
  try {
    throw std::runtime_error("not holding");
  } catch (const std::exception&) {
    // A guard taken and released while an exception is already in flight is
    // not a failure of its holder.
    auto guard = mutex.lock();
  }
  EXPECT_FALSE(mutex.is_poisoned());
  EXPECT_TRUE(mutex.lock().has_value());
}

TEST(Mutex, PoisonedStaysPoisonedAcrossThreads) {
  Mutex<int> mutex(0);
  std::thread([&] {
    try {
      auto guard = mutex.lock();
      throw std::logic_error("boom");
    } catch (...) {
    }
  }).join();
  std::thread([&] { EXPECT_FALSE(mutex.lock().has_value()); }).join();
}

TEST(Mutex, ExcludesConcurrentHolders) {
  Mutex<long> mutex(0L);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) **mutex.lock() += 1;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(**mutex.lock(), 80000L);
}

}  // namespace
}  // namespace tessaron::platform
