#pragma once

// Sync bookkeeping records: the named sync-state keys, the change pages
// handed to the sync engine, what a remote apply changed, and the recovery
// rows of items the sync service refused.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/items-store-sqlite/snapshot.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

// The closed set of sync-state keys, each stored as its exact text.
enum class SyncStateKey { BoundUserId, PullCursor, PushWatermark, PendingAssetCleanup, EnterprisePolicy };

inline constexpr std::array<SyncStateKey, 5> kSyncStateKeys = {
    SyncStateKey::BoundUserId, SyncStateKey::PullCursor, SyncStateKey::PushWatermark,
    SyncStateKey::PendingAssetCleanup, SyncStateKey::EnterprisePolicy};

std::string_view as_str(SyncStateKey key) noexcept;
// Exact, case-sensitive match of one of the five texts.
std::optional<SyncStateKey> parse_sync_state_key(std::string_view text) noexcept;

// One page of local changes, in revision order.
struct ChangesPage {
  std::vector<ItemSnapshot> items;
  std::vector<CollectionSnapshot> collections;
  // Where the next page starts (pass it back as `after`).
  std::optional<std::string> next;
};

json::Ordered to_json(const ChangesPage& page);

// What a remote apply changed, ids in processing order (repeats kept).
struct RemoteChanges {
  std::vector<std::string> upserted_item_ids;
  std::vector<std::string> deleted_item_ids;
  std::vector<std::string> changed_collection_ids;

  bool operator==(const RemoteChanges&) const = default;
};

// Why the sync service refused an item.
enum class SyncRejectionReason { Forbidden, TooLarge, Invalid, Unsynced };

std::string_view as_str(SyncRejectionReason reason) noexcept;
std::optional<SyncRejectionReason> parse_sync_rejection_reason(std::string_view text) noexcept;

// One refused item to keep for recovery.
struct RejectedSyncInput {
  ItemSnapshot item;
  SyncRejectionReason reason = SyncRejectionReason::Invalid;
  std::int64_t recorded_at = 0;
  std::optional<std::string> asset_item_id;
};

// Readers of the interface's "entries"; unknown keys are ignored.
std::expected<RejectedSyncInput, std::string> read_rejected_sync_input(const json::Value& value);
std::expected<std::vector<RejectedSyncInput>, std::string> read_rejected_sync_inputs(const json::Value& value);

// One recovery row of the bound account.
struct RejectedSyncItem {
  std::string user_id;
  ItemSnapshot item;
  SyncRejectionReason reason = SyncRejectionReason::Invalid;
  std::int64_t recorded_at = 0;
  std::optional<std::string> asset_item_id;
  // The last snapshot of this item received from the sync service.
  std::optional<ItemSnapshot> authorized_item;

  bool operator==(const RejectedSyncItem&) const = default;
};

json::Ordered to_json(const RejectedSyncItem& item);
json::Ordered rejected_to_json(const std::vector<RejectedSyncItem>& items);

}  // namespace tessaron::items_store_sqlite
