#pragma once

// Time as background work sees it: the wall clock, the monotonic clock and
// sleeping, with or without a stop that ends the sleep early. Tests replace
// it with fake::Clock.

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace tessaron::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch; 0 when the clock is before it.
  virtual std::int64_t unix_ms() = 0;
  virtual std::chrono::steady_clock::time_point steady_now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Sleeps for `duration`, or less once `stop` is requested: a worker's
  // thread that waits between rounds is joined at once.
  virtual void sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// The system's clocks and a real sleep.
Clock& system_clock();

}  // namespace tessaron::platform
