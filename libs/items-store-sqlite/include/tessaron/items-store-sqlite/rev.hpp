#pragma once

// Revisions: "{ms:013}-{counter:06}-{device}", ordered by milliseconds, then
// counter, then device id in UTF-16 code units; and the persistent clock of
// one database that hands them out.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite {

inline constexpr std::int64_t kMaxRevMs = 9'999'999'999'999;
inline constexpr std::int64_t kMaxRevCounter = 999'999;
// How far ahead of this device's time a revision from elsewhere may lie and
// still move the clock. One further ahead comes from a clock no device of the
// account keeps pace with, or from a broken record: adopting it would stamp
// every later change with that far time, and one near the last millisecond
// the form can hold would leave no revision to hand out at all. Such a
// revision is kept on its record but never followed.
inline constexpr std::int64_t kMaxRevLeadMs = 366LL * 24 * 60 * 60 * 1000;

struct Rev {
  std::int64_t ms = 0;
  std::int64_t counter = 0;
  std::string device;

  // A revision in the fixed-width form, or none.
  static std::optional<Rev> parse(std::string_view text);
  static std::strong_ordering compare(const Rev& a, const Rev& b) noexcept;

  std::string text() const;

  friend std::strong_ordering operator<=>(const Rev& a, const Rev& b) noexcept { return compare(a, b); }
  friend bool operator==(const Rev& a, const Rev& b) noexcept { return compare(a, b) == 0; }
};

// Whether the clock may move to `rev` at the time `now_ms`.
bool rev_followable(const Rev& rev, std::int64_t now_ms) noexcept;

// The greatest revision among all rows of `items`, tombstones included.
Result<std::optional<Rev>> newest_rev(sql::Connection& connection);

class RevClock {
 public:
  explicit RevClock(std::string device_id) : device_id_(std::move(device_id)) {}

  const std::string& device_id() const noexcept { return device_id_; }

  // The last revision handed out or adopted; while the clock row is missing,
  // the newest stored item revision.
  Result<std::optional<Rev>> current(sql::Connection& connection) const;
  Result<std::optional<std::string>> current_text(sql::Connection& connection) const;
  Status store(sql::Connection& connection, const Rev& rev) const;
  // Moves the clock forward to `seen` when it is greater than the current one
  // and followable at `now_ms`.
  Status observe(sql::Connection& connection, const Rev& seen, std::int64_t now_ms) const;
  // A new revision greater than every one the clock has seen, stamped with
  // this device's id.
  Result<std::string> next_rev(sql::Connection& connection, std::int64_t now_ms) const;

 private:
  std::string device_id_;
};

}  // namespace tessaron::items_store_sqlite
