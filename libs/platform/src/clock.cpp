/*
 * Implements the Clock interface on the standard clocks and hands out one shared instance, with a
 * sleep that a stop token can cut short.
 */
#include "tessaron/platform/clock.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaron::platform {

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t unix_ms() override {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system time set before 1970 reads as 0, so callers never get a negative value.
    return ms < 0 ? 0 : ms;
  }
  std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  void sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
    // Nothing ever notifies it but the stop.
    std::mutex mutex;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate stays false, so spurious wakeups go back to waiting.
    stopped.wait_for(lock, stop, duration, [] { return false; });
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace tessaron::platform
