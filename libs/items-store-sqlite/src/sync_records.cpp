// The sync bookkeeping records: state keys, rejection reasons, the sync
// page's JSON form and the rejected-item input.
#include <fmt/format.h>

#include "tessaron/items-store-sqlite/sync.hpp"

namespace tessaron::items_store_sqlite {

namespace {

constexpr std::array<std::string_view, 5> kKeyTexts = {"boundUserId", "pullCursor", "pushWatermark",
                                                      "pendingAssetCleanup", "enterprisePolicy"};
constexpr std::array<std::string_view, 4> kReasonTexts = {"forbidden", "too_large", "invalid", "unsynced"};

std::unexpected<std::string> complaint(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

std::string_view as_str(SyncStateKey key) noexcept { return kKeyTexts[static_cast<std::size_t>(key)]; }

std::optional<SyncStateKey> parse_sync_state_key(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kKeyTexts.size(); ++i) {
    if (kKeyTexts[i] == text) return static_cast<SyncStateKey>(i);
  }
  return std::nullopt;
}

std::string_view as_str(SyncRejectionReason reason) noexcept { return kReasonTexts[static_cast<std::size_t>(reason)]; }

std::optional<SyncRejectionReason> parse_sync_rejection_reason(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kReasonTexts.size(); ++i) {
    if (kReasonTexts[i] == text) return static_cast<SyncRejectionReason>(i);
  }
  return std::nullopt;
}

json::Ordered to_json(const ChangesPage& page) {
  json::Ordered out;
  json::Ordered items = json::Ordered::array();
  for (const ItemSnapshot& item : page.items) items.push_back(to_json(item));
  json::Ordered collections = json::Ordered::array();
  for (const CollectionSnapshot& collection : page.collections) collections.push_back(to_json(collection));
  out["items"] = std::move(items);
  out["collections"] = std::move(collections);
  out["next"] = page.next ? json::Ordered(*page.next) : json::Ordered(nullptr);
  return out;
}

std::expected<RejectedSyncInput, std::string> read_rejected_sync_input(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a rejected item object");
  RejectedSyncInput input;
  auto item = json::member(value, "item").required();
  if (!item) return std::unexpected(item.error());
  auto snapshot = read_item_snapshot(**item);
  if (!snapshot) return std::unexpected(snapshot.error());
  input.item = std::move(*snapshot);

  auto reason = json::member(value, "reason").required();
  if (!reason) return std::unexpected(reason.error());
  if (!(*reason)->is_string()) return json::invalid_type_for("reason", **reason, "a rejection reason");
  const std::string& reason_text = (*reason)->get_ref<const std::string&>();
  auto parsed = parse_sync_rejection_reason(reason_text);
  if (!parsed) return complaint(fmt::format("unknown variant `{}` for a rejection reason", reason_text));
  input.reason = *parsed;

  auto recorded = json::member(value, "recordedAt").required_i64("a 64-bit integer");
  if (!recorded) return std::unexpected(recorded.error());
  input.recorded_at = *recorded;

  auto asset = json::member(value, "assetItemId").optional_string();
  if (!asset) return std::unexpected(asset.error());
  input.asset_item_id = std::move(*asset);
  return input;
}

std::expected<std::vector<RejectedSyncInput>, std::string> read_rejected_sync_inputs(const json::Value& value) {
  if (!value.is_array()) return json::invalid_type(value, "an array of rejected items");
  return json::read_elements(value, read_rejected_sync_input);
}

json::Ordered to_json(const RejectedSyncItem& item) {
  json::Ordered out;
  out["userId"] = item.user_id;
  out["item"] = to_json(item.item);
  out["reason"] = as_str(item.reason);
  out["recordedAt"] = item.recorded_at;
  out["assetItemId"] = item.asset_item_id ? json::Ordered(*item.asset_item_id) : json::Ordered(nullptr);
  out["authorizedItem"] = item.authorized_item ? to_json(*item.authorized_item) : json::Ordered(nullptr);
  return out;
}

json::Ordered rejected_to_json(const std::vector<RejectedSyncItem>& items) {
  json::Ordered out = json::Ordered::array();
  for (const RejectedSyncItem& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace tessaron::items_store_sqlite
