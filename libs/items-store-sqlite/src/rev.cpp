/*
 * Reads, writes and orders revisions, and keeps the clock that hands them out. A revision is a
 * time in milliseconds, a counter and a device id, compared in that order. The clock's state is
 * one database row, not a member: next_rev and observe both read it through current and save it
 * through store. Until that row exists, current falls back to the newest revision among the items.
 */
#include "tessaron/items-store-sqlite/rev.hpp"

#include <fmt/format.h>

#include "tessaron/invariant/invariant.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite {

namespace {

// Empty text passes too, so callers must fix the length first, as Rev::parse does.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// There is no overflow check: the input must be digits, few enough for 64 bits. Rev::parse passes
// at most 13.
std::int64_t to_number(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The two byte sequences are UTF-8 for U+2028 and U+2029, the Unicode line and paragraph
// separators.
bool holds_line_break(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos ||
         text.find("\xE2\x80\xA8") != std::string_view::npos ||
         text.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

std::optional<Rev> Rev::parse(std::string_view text) {
  // The least length is 13 digits, a dash, 6 digits, a dash and one character of device id: 22 in
  // all. The dashes therefore stand at 13 and 20, and the device id may itself contain dashes.
  if (text.size() < 22) return std::nullopt;
  const std::string_view ms = text.substr(0, 13);
  const std::string_view counter = text.substr(14, 6);
  if (!all_digits(ms) || text[13] != '-' || !all_digits(counter) || text[20] != '-') return std::nullopt;
  const std::string_view device = text.substr(21);
  if (device.empty() || holds_line_break(device)) return std::nullopt;
  return Rev{to_number(ms), to_number(counter), std::string(device)};
}

std::strong_ordering Rev::compare(const Rev& a, const Rev& b) noexcept {
  if (auto c = a.ms <=> b.ms; c != 0) return c;
  if (auto c = a.counter <=> b.counter; c != 0) return c;
  return text::compare_utf16(a.device, b.device);
}

// The widths pad but do not cut: 1700000000000, 7 and a give 1700000000000-000007-a, while a
// seven-digit counter would give text that parse refuses.
std::string Rev::text() const { return fmt::format("{:013}-{:06}-{}", ms, counter, device); }

bool rev_followable(const Rev& rev, std::int64_t now_ms) noexcept { return rev.ms <= now_ms + kMaxRevLeadMs; }

// Reads every item's revision and compares them as Rev values. One malformed revision fails the
// whole call, and an empty table answers none.
Result<std::optional<Rev>> newest_rev(sql::Connection& connection) {
  auto stmt = connection.prepare("SELECT rev FROM items");
  if (!stmt) return std::unexpected(stmt.error());
  std::optional<Rev> newest;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto rev = Rev::parse(stmt->column_text(0));
    if (!rev) return std::unexpected(StoreError::corrupt("a stored revision is not in the fixed-width form"));
    if (!newest || *rev > *newest) newest = std::move(rev);
  }
  return newest;
}

Result<std::optional<Rev>> RevClock::current(sql::Connection& connection) const {
  auto stmt = connection.prepare("SELECT last_ms, counter, device_id FROM rev_clock WHERE id = 1");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (*row) {
    // A row without a device id takes this clock's own.
    return Rev{stmt->column_int(0), stmt->column_int(1), stmt->column_optional_text(2).value_or(device_id_)};
  }
  return newest_rev(connection);
}

Result<std::optional<std::string>> RevClock::current_text(sql::Connection& connection) const {
  auto rev = current(connection);
  if (!rev) return std::unexpected(rev.error());
  if (!*rev) return std::optional<std::string>{};
  return std::optional<std::string>{(*rev)->text()};
}

Status RevClock::store(sql::Connection& connection, const Rev& rev) const {
  auto stmt = connection.prepare(
      "INSERT INTO rev_clock (id, last_ms, counter, device_id) VALUES (1, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET last_ms = excluded.last_ms, counter = excluded.counter, "
      "device_id = excluded.device_id");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto status = stmt->bind_all(rev.ms, rev.counter, rev.device); !status) return status;
  return stmt->run();
}

// A revision too far ahead of now_ms is ignored and still answers success. Otherwise the clock
// only moves forward, so an older or equal revision changes nothing.
Status RevClock::observe(sql::Connection& connection, const Rev& seen, std::int64_t now_ms) const {
  if (!rev_followable(seen, now_ms)) return {};
  auto current_rev = current(connection);
  if (!current_rev) return std::unexpected(current_rev.error());
  if (!*current_rev || seen > **current_rev) return store(connection, seen);
  return {};
}

Result<std::string> RevClock::next_rev(sql::Connection& connection, std::int64_t now_ms) const {
  if (now_ms < 0 || now_ms > kMaxRevMs) {
    return std::unexpected(StoreError::rev_clock(fmt::format("time must be unix milliseconds, got {}", now_ms)));
  }
  auto current_rev = current(connection);
  if (!current_rev) return std::unexpected(current_rev.error());
  Rev next{now_ms, 0, device_id_};
  // With the clock at 1000 and counter 5, a system time of 900 or 1000 gives 1000 and counter 6,
  // while 1001 starts again at counter 0.
  if (*current_rev && now_ms <= (*current_rev)->ms) {
    next.ms = (*current_rev)->ms;
    next.counter = (*current_rev)->counter + 1;
    if (next.counter > kMaxRevCounter) {
      // The clock stands at or ahead of the system time and this millisecond
      // is used up: go on in the next one, which still sorts after every
      // revision handed out so far. A clock that adopted a revision far in
      // the future would otherwise refuse every later change.
      next.ms += 1;
      next.counter = 0;
      if (next.ms > kMaxRevMs) {
        return std::unexpected(
            StoreError::rev_clock(fmt::format("more than {} revs in one millisecond", kMaxRevCounter)));
      }
    }
  }
  TESSARON_INVARIANT(!*current_rev || next > **current_rev,
                     "a new revision sorts after every revision the clock has handed out or adopted");
  // The clock is saved before the text is answered, so a failed save hands out no revision.
  if (auto status = store(connection, next); !status) return std::unexpected(status.error());
  return next.text();
}

}  // namespace tessaron::items_store_sqlite
