#pragma once

// Row-level pieces of the sync operations: rows to snapshots, the checks of
// incoming snapshots and the merge of one collection snapshot.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/rev.hpp"
#include "tessaron/items-store-sqlite/snapshot.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::store {

// The times a snapshot may carry: those of the years 0000 to 9999, whose
// ISO text (24 characters) the item reads and paging cursors accept.
inline constexpr std::int64_t kMinSnapshotMs = -62'167'219'200'000;
inline constexpr std::int64_t kMaxSnapshotMs = 253'402'300'799'999;

// One entry of the merged change list: a row and its revision text.
struct Change {
  std::string rev;
  std::variant<RawRow, CollectionRow> row;
};

Result<ItemSnapshot> to_snapshot(const RawRow& row, std::vector<std::string> tags);
Result<CollectionSnapshot> to_collection_snapshot(const CollectionRow& row);

// The parsed revision of a snapshot that may be applied, or the InvalidInput
// failure of its first bad field.
Result<Rev> check_snapshot(const ItemSnapshot& snapshot);
Result<Rev> check_collection_snapshot(const CollectionSnapshot& snapshot);

// Writes the snapshot over the local row unless that row wins: true when
// written.
Result<bool> apply_collection(sql::Connection& db, const CollectionSnapshot& snapshot, const Rev& rev);

}  // namespace tessaron::items_store_sqlite::store
