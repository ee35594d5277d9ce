#pragma once

// The store's source of the current time, replaceable so that tests set the
// time by hand, and the system clock behind it in the program.

#include <cstdint>

namespace tessaron::items_store_sqlite {

// The store reads the current time only through a Clock.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
};

// The system time in whole milliseconds; 0 before 1970.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
};

}  // namespace tessaron::items_store_sqlite
