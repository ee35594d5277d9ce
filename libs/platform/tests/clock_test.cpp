// The system clock's sleep that a stop ends: a worker waiting out a long
// pause between rounds is woken by its stop and joined at once; a sleep
// whose stop never comes lasts its whole time.

#include "tessaron/platform/clock.hpp"

#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace tessaron::platform {
namespace {

TEST(SystemClock, ASleepEndsWhenItsStopIsRequested) {
  for (const bool while_asleep : {false, true}) {
    auto stop = std::make_shared<std::stop_source>();
    if (!while_asleep) stop->request_stop();
    std::promise<void> woke;
    auto woken = woke.get_future();
    std::thread sleeper([stop, woke = std::move(woke)]() mutable {
      system_clock().sleep_for(std::chrono::hours(1), stop->get_token());
      woke.set_value();
    });
    if (while_asleep) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most likely asleep by now
      stop->request_stop();
    }
    // An hour's sleep outlasts the patience many times over.
    const bool ended = woken.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (ended) sleeper.join();
    else sleeper.detach();
    EXPECT_TRUE(ended) << (while_asleep ? "stopped while asleep" : "stopped before the sleep");
  }
}

TEST(SystemClock, ASleepWithoutAStopLastsItsTime) {
  std::stop_source stop;
  const auto start = std::chrono::steady_clock::now();
  system_clock().sleep_for(std::chrono::milliseconds(30), stop.get_token());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace tessaron::platform
