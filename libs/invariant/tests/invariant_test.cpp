// The checks of stated rules in the build that runs the tests.
#include "tessaron/invariant/invariant.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tessaron::invariant {
namespace {

TEST(Invariant, TheTestBuildChecksTheRules) { EXPECT_TRUE(kChecked); }

TEST(InvariantDeathTest, ABrokenRuleEndsTheProgramNamingTheRuleAndThePlace) {
  // The threadsafe style runs the test again from its start in a fresh process, so the lines
  // before the death check run there too and `calls` is 1 again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int calls = 0;
  // The increment sits inside the condition, so a count of 1 afterwards shows that the macro
  // evaluated it, and only once.
  TESSARON_INVARIANT(++calls == 1, "kept");
  EXPECT_EQ(calls, 1);
  EXPECT_DEATH(TESSARON_INVARIANT(calls == 2, "the count only rises"),
               "invariant_test\\.cpp:[0-9]+: broken rule: the count only rises");
}

TEST(CheckedMutex, KnowsWhetherTheCallingThreadHoldsIt) {
  CheckedMutex mutex;
  EXPECT_FALSE(mutex.held_by_this_thread());
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(mutex.held_by_this_thread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = mutex.held_by_this_thread(); }).join();
    EXPECT_FALSE(elsewhere);
    // Tried from a second thread because a thread that already owns a std::mutex must not call
    // try_lock on it.
    std::thread([&] { elsewhere = mutex.try_lock(); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(mutex.held_by_this_thread());
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_TRUE(mutex.held_by_this_thread());
  mutex.unlock();
}

}  // namespace
}  // namespace tessaron::invariant
