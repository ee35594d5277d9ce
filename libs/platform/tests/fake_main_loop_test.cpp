/*
 * Drives the fake main loop through real threads: the tests start it, hand it jobs and requests
 * from the test thread, and read the answers through futures and join(). What a job or the handler
 * wrote is looked at only after one of these has waited for it, so the plain vector and counters
 * need no lock. Each test ends its loop, by shutdown() or an exit request, before it joins.
 */
#include "tessaron/platform/fake/main_loop.hpp"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::platform::fake {
namespace {

// Run-loop handler that refuses exits without a code and prevents closing
// "main", recording what it saw.
struct Policy : RunLoopHandler {
  bool on_exit_requested(std::optional<int> code) override { return code.has_value(); }
  void on_exit() override { exits += 1; }
  void on_reopen() override { reopens += 1; }
  bool on_close_requested(std::string_view label) override { return label == "main"; }
  int exits = 0;
  int reopens = 0;
};

TEST(FakeMainLoop, PostRunsAtOnceOnTheMainThreadAndQueuesFromOthers) {
  MainLoop loop;
  loop.start();
  std::vector<std::string> order;
  std::promise<void> done;
  loop.post([&] {
    EXPECT_TRUE(loop.is_main_thread());
    order.push_back("outer-start");
    loop.post([&] { order.push_back("nested"); });  // already on the main thread: runs now
    order.push_back("outer-end");
  });
  loop.post([&] {
    order.push_back("second");
    done.set_value();
  });
  // Set by the second job after its push, so once this wait ends the vector can be read from the
  // test thread.
  done.get_future().wait();
  EXPECT_FALSE(loop.is_main_thread());
  EXPECT_EQ(order, (std::vector<std::string>{"outer-start", "nested", "outer-end", "second"}));
  loop.shutdown();
  EXPECT_EQ(loop.join(), 0);
}

TEST(FakeMainLoop, HandlerDecidesExitsAndCloses) {
  MainLoop loop;
  Policy policy;
  loop.set_handler(&policy);
  loop.start();
  // The policy refuses an exit without a code, so the loop lives on for the calls below; the
  // request with 7 passes, and join() answers that 7.
  EXPECT_FALSE(loop.request_exit_and_wait(std::nullopt).get());
  EXPECT_TRUE(loop.close_window("main").get());
  EXPECT_FALSE(loop.close_window("other").get());
  loop.reopen();
  EXPECT_TRUE(loop.request_exit_and_wait(7).get());
  EXPECT_EQ(loop.join(), 7);
  EXPECT_EQ(policy.exits, 1);
  EXPECT_EQ(policy.reopens, 1);
  EXPECT_TRUE(loop.ended());

  bool ran = false;
  loop.post([&] { ran = true; });  // after the end: dropped
  EXPECT_FALSE(ran);
}

TEST(FakeMainLoop, ExitRequestWithoutHandlerEndsTheLoop) {
  MainLoop loop;
  loop.start();
  loop.request_exit(std::nullopt);
  EXPECT_EQ(loop.join(), 0);
}

}  // namespace
}  // namespace tessaron::platform::fake
