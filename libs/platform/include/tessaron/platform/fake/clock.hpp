#pragma once

// A clock that only moves when told to, or when someone sleeps on it (the
// sleep advances both clocks at once and returns; a sleep whose stop is
// already requested returns at once). A hook sees every sleep, so a test can
// act "while" the code under test waits.

#include <functional>
#include <mutex>

#include "tessaron/platform/clock.hpp"

namespace tessaron::platform::fake {

class Clock final : public platform::Clock {
 public:
  explicit Clock(std::int64_t unix_ms = 1'700'000'000'000) : unix_ms_(unix_ms) {}

  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    unix_ms_ += by.count();
    steady_ += by;
  }
  void set_unix_ms(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    unix_ms_ = ms;
  }
  // Runs after each sleep has advanced the clock.
  void on_sleep(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::chrono::milliseconds slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
  }

  std::int64_t unix_ms() override {
    std::lock_guard lock(mutex_);
    return unix_ms_;
  }
  std::chrono::steady_clock::time_point steady_now() override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::function<void(std::chrono::milliseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      unix_ms_ += duration.count();
      steady_ += duration;
      slept_ += duration;
      hook = hook_;
    }
    if (hook) hook(duration);
  }
  void sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
    if (!stop.stop_requested()) sleep_for(duration);
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t unix_ms_;
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1000)};
  std::chrono::milliseconds slept_{0};
  std::function<void(std::chrono::milliseconds)> hook_;
};

}  // namespace tessaron::platform::fake
