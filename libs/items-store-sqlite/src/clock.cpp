/*
 * Reads the system wall clock as whole milliseconds since its epoch, reporting 0 when the clock
 * stands before that epoch.
 */
#include "tessaron/items-store-sqlite/clock.hpp"

#include <chrono>

namespace tessaron::items_store_sqlite {

std::int64_t SystemClock::now_ms() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace tessaron::items_store_sqlite
