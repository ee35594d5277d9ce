#pragma once

// The sync wire forms of an item and of a collection. Unlike `Item` and
// `Collection` they carry the record's revision and tombstone time, and every
// time is integer milliseconds since the Unix epoch.
//
// Writers give compact JSON with every key present in its fixed order (absent
// optional values as null). Readers take keys in any order, ignore unknown
// keys, and refuse a missing required key or a value of the wrong JSON type;
// they check nothing else beyond the closed sets of a collection's color and
// icon and the rules of the nested records.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/snapshot/item_source.hpp"
#include "tessaron/items-store-sqlite/collection.hpp"
#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

// One item, live or tombstoned. Its rich content is any JSON value except
// null (null reads as none).
struct ItemSnapshot : ItemFields {
  std::string rev;
  // Set: the snapshot is a tombstone.
  std::optional<std::int64_t> deleted_at;
  std::optional<std::string> content_type;
  std::optional<ItemSource> item_source;
  std::optional<std::string> code_language;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::vector<std::string> tags;
  // The stored membership, not the effective one of an Item.
  std::optional<std::string> collection_id;
  std::optional<std::string> contributor_email;

  bool operator==(const ItemSnapshot&) const = default;
};

// One collection, live or tombstoned.
struct CollectionSnapshot {
  std::string id;
  std::string rev;
  std::optional<std::int64_t> deleted_at;
  std::string name;
  std::optional<CollectionColor> color;
  std::optional<CollectionIcon> icon;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_email;
  std::string visibility = std::string(model::private_visibility());
  std::string role = std::string(model::owner_role());
  std::optional<bool> can_manage;
  std::optional<CollectionAudience> audience;
  std::vector<CollectionMember> members;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const CollectionSnapshot&) const = default;
};

json::Ordered to_json(const ItemSnapshot& snapshot);
json::Ordered to_json(const CollectionSnapshot& snapshot);
// The compact text, also the form kept in the recovery rows.
std::string snapshot_json(const ItemSnapshot& snapshot);
std::string snapshot_json(const CollectionSnapshot& snapshot);

// Readers of values handed over by the interface; a failure is the reader's
// complaint. A list must be an array; one refused element refuses the list.
std::expected<ItemSnapshot, std::string> read_item_snapshot(const json::Value& value);
std::expected<std::vector<ItemSnapshot>, std::string> read_item_snapshots(const json::Value& value);
std::expected<CollectionSnapshot, std::string> read_collection_snapshot(const json::Value& value);
std::expected<std::vector<CollectionSnapshot>, std::string> read_collection_snapshots(const json::Value& value);

// Reads stored snapshot text: exactly one JSON value, a key given twice
// refuses. A refusal is a Json StoreError.
Result<ItemSnapshot> item_snapshot_from_text(std::string_view text);

}  // namespace tessaron::items_store_sqlite
