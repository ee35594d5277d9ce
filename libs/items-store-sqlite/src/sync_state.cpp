// Sync state values, the recovery rows of refused items, and the reset of
// all local data.

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"

namespace tessaron::items_store_sqlite {

using store::invalid;

Result<std::optional<std::string>> SqliteItemStore::get_sync_state(SyncStateKey key) {
  auto stmt = connection_.prepare("SELECT value FROM sync_state WHERE key = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, as_str(key)); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->column_text(0)};
}

Status SqliteItemStore::set_sync_state(SyncStateKey key, const std::optional<std::string>& value) {
  if (!value) return store::run(connection_, "DELETE FROM sync_state WHERE key = ?", as_str(key));
  return store::run(connection_,
                    "INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    as_str(key), *value);
}

Status SqliteItemStore::record_rejected(const std::vector<RejectedSyncInput>& entries) {
  if (entries.empty()) return {};
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto account = store::bound_user_id(connection_);
  if (!account) return std::unexpected(account.error());
  if (!*account) return invalid("No account is bound to the local item store", 409);
  {
    // A row recorded again keeps the service's last snapshot, and its asset
    // item unless the new entry names one.
    auto stmt = connection_.prepare(
        "INSERT INTO rejected_sync_items (user_id, item_id, snapshot_json, reason, recorded_at, asset_item_id, "
        "authorized_snapshot_json) VALUES (?, ?, ?, ?, ?, ?, NULL) ON CONFLICT(user_id, item_id) DO UPDATE SET "
        "snapshot_json = excluded.snapshot_json, reason = excluded.reason, recorded_at = excluded.recorded_at, "
        "asset_item_id = COALESCE(excluded.asset_item_id, asset_item_id)");
    if (!stmt) return std::unexpected(stmt.error());
    for (const RejectedSyncInput& entry : entries) {
      if (auto s = stmt->reset(); !s) return s;
      if (auto s = stmt->bind_all(**account, entry.item.id, snapshot_json(entry.item), as_str(entry.reason),
                                  entry.recorded_at, entry.asset_item_id);
          !s) {
        return s;
      }
      if (auto s = stmt->run(); !s) return s;
    }
  }
  return tx->commit();
}

Result<std::vector<RejectedSyncItem>> SqliteItemStore::list_rejected() {
  auto account = store::bound_user_id(connection_);
  if (!account) return std::unexpected(account.error());
  std::vector<RejectedSyncItem> out;
  if (!*account) return out;
  auto stmt = connection_.prepare(
      "SELECT item_id, snapshot_json, reason, recorded_at, asset_item_id, authorized_snapshot_json "
      "FROM rejected_sync_items WHERE user_id = ? ORDER BY recorded_at ASC, item_id ASC");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, **account); !s) return std::unexpected(s.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    RejectedSyncItem item;
    item.user_id = **account;
    auto snapshot = item_snapshot_from_text(stmt->column_text(1));
    if (!snapshot) return std::unexpected(snapshot.error());
    if (snapshot->id != stmt->column_text(0)) {
      return std::unexpected(StoreError::corrupt("rejected snapshot id does not match its key"));
    }
    item.item = std::move(*snapshot);
    auto reason = parse_sync_rejection_reason(stmt->column_text(2));
    if (!reason) return std::unexpected(StoreError::corrupt("unknown rejected sync reason"));
    item.reason = *reason;
    item.recorded_at = stmt->column_int(3);
    item.asset_item_id = stmt->column_optional_text(4);
    if (auto authorized = stmt->column_optional_text(5)) {
      auto read = item_snapshot_from_text(*authorized);
      if (!read) return std::unexpected(read.error());
      item.authorized_item = std::move(*read);
    }
    out.push_back(std::move(item));
  }
  return out;
}

Status SqliteItemStore::discard_rejected_for_user(const std::vector<std::string>& item_ids,
                                                  const std::optional<std::string>& expected_user_id) {
  if (item_ids.empty()) return {};
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto account = store::bound_user_id(connection_);
  if (!account) return std::unexpected(account.error());
  if (expected_user_id && *account != expected_user_id) {
    return invalid("Recovery account changed before discard", 409);
  }
  if (*account) {
    auto stmt = connection_.prepare("DELETE FROM rejected_sync_items WHERE user_id = ? AND item_id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    for (const std::string& id : item_ids) {
      if (auto s = stmt->reset(); !s) return s;
      if (auto s = stmt->bind_all(**account, id); !s) return s;
      if (auto s = stmt->run(); !s) return s;
    }
  }
  return tx->commit();
}

Status SqliteItemStore::reset_all_preserving_recovery(bool preserve_recovery) {
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto account = store::bound_user_id(connection_);
  if (!account) return std::unexpected(account.error());
  if (!preserve_recovery) {
    // Only the bound account's rows, or every row when none is bound.
    auto removed = *account ? store::run(connection_, "DELETE FROM rejected_sync_items WHERE user_id = ?", **account)
                            : store::run(connection_, "DELETE FROM rejected_sync_items");
    if (!removed) return removed;
  }
  // The search index emptied at once, so that the removal of each item
  // finds nothing of it to take out.
  if (auto s = schema::clear_search_index(connection_); !s) return s;
  // The revision clock and the arrival counter go on from where they were.
  for (std::string_view statement : {"DELETE FROM items", "DELETE FROM tags", "DELETE FROM collections",
                                     "DELETE FROM sync_state"}) {
    if (auto s = connection_.exec(statement); !s) return s;
  }
  return tx->commit();
}

}  // namespace tessaron::items_store_sqlite
