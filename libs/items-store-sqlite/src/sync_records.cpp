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
  if (!value.is_object()) {
    return complaint(fmt::format("invalid type: {}, expected a rejected item object", json::type_name(value)));
  }
  RejectedSyncInput input;
  const json::Value* item = json::find(value, "item");
  if (item == nullptr) return complaint("missing field `item`");
  auto snapshot = read_item_snapshot(*item);
  if (!snapshot) return std::unexpected(snapshot.error());
  input.item = std::move(*snapshot);

  const json::Value* reason = json::find(value, "reason");
  if (reason == nullptr) return complaint("missing field `reason`");
  if (!reason->is_string()) {
    return complaint(fmt::format("invalid type for `reason`: {}, expected a rejection reason", json::type_name(*reason)));
  }
  auto parsed = parse_sync_rejection_reason(reason->get_ref<const std::string&>());
  if (!parsed) return complaint(fmt::format("unknown variant `{}` for a rejection reason", reason->get<std::string>()));
  input.reason = *parsed;

  const json::Value* recorded = json::find(value, "recordedAt");
  if (recorded == nullptr) return complaint("missing field `recordedAt`");
  auto ms = json::as_i64(*recorded);
  if (!ms) {
    return complaint(fmt::format("invalid type for `recordedAt`: {}, expected a 64-bit integer", json::type_name(*recorded)));
  }
  input.recorded_at = *ms;

  if (const json::Value* asset = json::find(value, "assetItemId"); asset != nullptr && !asset->is_null()) {
    if (!asset->is_string()) {
      return complaint(fmt::format("invalid type for `assetItemId`: {}, expected a string or null", json::type_name(*asset)));
    }
    input.asset_item_id = asset->get<std::string>();
  }
  return input;
}

std::expected<std::vector<RejectedSyncInput>, std::string> read_rejected_sync_inputs(const json::Value& value) {
  if (!value.is_array()) {
    return complaint(fmt::format("invalid type: {}, expected an array of rejected items", json::type_name(value)));
  }
  std::vector<RejectedSyncInput> out;
  out.reserve(value.size());
  for (const json::Value& element : value) {
    auto input = read_rejected_sync_input(element);
    if (!input) return std::unexpected(input.error());
    out.push_back(std::move(*input));
  }
  return out;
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
