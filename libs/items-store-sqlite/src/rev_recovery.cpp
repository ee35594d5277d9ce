// Bringing back a revision clock that an earlier version let adopt a
// revision from far ahead of this device's time (a broken record pulled from
// elsewhere). Such a clock stamps every change with that far time, or, near
// the last millisecond the form can hold, cannot stamp at all, so every new
// copy fails. The clock goes back to the newest revision it can follow; this
// device's own rows stamped while it stood ahead are stamped anew after it,
// and a push watermark from that time is set to where the clock resumed, so
// nothing this device changed is left unpushed.

#include <algorithm>
#include <fmt/format.h>

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/rev.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"

namespace tessaron::items_store_sqlite {

namespace {

// Revision texts have fixed-width numbers, so a revision is followable
// exactly when its text sorts before this bound (the first 13 digits past the
// last followable millisecond).
std::string followable_bound(std::int64_t now_ms) {
  return fmt::format("{:013}", std::min(now_ms + kMaxRevLeadMs + 1, kMaxRevMs + 1));
}

// The newest followable revision among items and collections.
Result<std::optional<Rev>> newest_followable(sql::Connection& db, const std::string& bound) {
  std::optional<Rev> newest;
  for (const char* statement : {"SELECT max(rev) FROM items WHERE rev < ?",
                                "SELECT max(rev) FROM collections WHERE rev < ?"}) {
    auto stmt = db.prepare(statement);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind(1, bound); !s) return std::unexpected(s.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    auto text = stmt->column_optional_text(0);
    if (!text) continue;
    auto rev = Rev::parse(*text);
    if (!rev) return std::unexpected(StoreError::corrupt("a stored revision is not in the fixed-width form"));
    if (!newest || *rev > *newest) newest = std::move(rev);
  }
  return newest;
}

struct OwnRow {
  std::string rev;
  bool item;
  std::string id;
};

// This device's rows stamped at or past `bound`, oldest first.
Result<std::vector<OwnRow>> own_rows_ahead(sql::Connection& db, const std::string& bound, const std::string& device) {
  std::vector<OwnRow> rows;
  for (bool item : {true, false}) {
    auto stmt = db.prepare(item ? "SELECT rev, id FROM items WHERE rev >= ? AND substr(rev, 22) = ?"
                                : "SELECT rev, id FROM collections WHERE rev >= ? AND substr(rev, 22) = ?");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind_all(bound, device); !s) return std::unexpected(s.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      rows.push_back({stmt->column_text(0), item, stmt->column_text(1)});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const OwnRow& a, const OwnRow& b) { return a.rev < b.rev; });
  return rows;
}

}  // namespace

Status SqliteItemStore::recover_rev_clock() {
  const std::int64_t now = clock_->now_ms();
  if (now < 0 || now > kMaxRevMs) return {};
  auto current = rev_clock_.current(connection_);
  if (!current) return std::unexpected(current.error());
  if (!*current || rev_followable(**current, now)) return {};

  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  const std::string bound = followable_bound(now);
  auto resume = newest_followable(connection_, bound);
  if (!resume) return std::unexpected(resume.error());
  auto ahead = own_rows_ahead(connection_, bound, rev_clock_.device_id());
  if (!ahead) return std::unexpected(ahead.error());

  // A watermark handed out while the clock stood ahead lies past every
  // followable revision: what this device changes from now on lies after
  // where the clock resumes, and the watermark is set there. A followable
  // one is kept, and the clock resumes after it too.
  auto watermark = get_sync_state(SyncStateKey::PushWatermark);
  if (!watermark) return std::unexpected(watermark.error());
  std::optional<Rev> kept_watermark;
  bool reset_watermark = false;
  if (*watermark) {
    auto parsed = Rev::parse(**watermark);
    if (parsed && rev_followable(*parsed, now)) kept_watermark = std::move(parsed);
    reset_watermark = parsed && !kept_watermark;
  }
  if (kept_watermark && (!*resume || *kept_watermark > **resume)) *resume = kept_watermark;
  if (reset_watermark) {
    const std::optional<std::string> resumed =
        *resume ? std::optional<std::string>{(*resume)->text()} : std::optional<std::string>{};
    if (auto s = set_sync_state(SyncStateKey::PushWatermark, resumed); !s) return s;
  }

  // The clock resumes at the newest followable revision, or, without one,
  // at this device's time; this device's rows stamped ahead follow it, in
  // their order.
  if (auto s = rev_clock_.store(connection_, resume->value_or(Rev{now, 0, rev_clock_.device_id()})); !s) return s;
  for (const OwnRow& row : *ahead) {
    auto rev = rev_clock_.next_rev(connection_, now);
    if (!rev) return std::unexpected(rev.error());
    if (auto s = store::run(connection_,
                            row.item ? "UPDATE items SET rev = ? WHERE id = ?" : "UPDATE collections SET rev = ? WHERE id = ?",
                            *rev, row.id);
        !s) {
      return s;
    }
  }
  return tx->commit();
}

}  // namespace tessaron::items_store_sqlite
