#pragma once

// The arguments and results of deleting and moving items: by id, by
// exclusion list or by filter, with their readers from the interface's JSON
// and what each operation reports back.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

struct DeleteArgs {
  std::vector<std::string> item_ids;
  std::vector<std::string> excluded_item_ids;
  std::optional<std::string> item_id;
  std::optional<ItemsFilter> filter;
};

struct MoveItemsArgs {
  std::string collection_id;
  std::vector<std::string> item_ids;
  std::vector<std::string> excluded_item_ids;
  std::optional<ItemsFilter> filter;
};

struct MovedItem {
  std::string item_id;
  // The effective collection the item was in before the move.
  std::string collection_id;
};

struct MoveItemsResult {
  std::vector<MovedItem> moved;
};

struct DeleteResult {
  std::vector<std::string> deleted;
  // Live items that lost their link to a deleted source item.
  std::vector<std::string> touched;
};

std::expected<DeleteArgs, std::string> read_delete_args(const json::Value& value);
std::expected<MoveItemsArgs, std::string> read_move_items_args(const json::Value& value);
json::Ordered to_json(const MoveItemsResult& result);

}  // namespace tessaron::items_store_sqlite
