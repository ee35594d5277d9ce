#pragma once

// Paged listing: the page request (cursor or page number, and a limit), the
// page of items that answers it, and the integer reader the request
// readers share.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

struct PageRequest {
  std::optional<std::string> cursor;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> limit;
};

struct ItemsPage {
  std::vector<Item> items;
  std::optional<std::string> next_cursor;
  std::optional<std::uint64_t> total_count;
  std::optional<std::uint64_t> pages_count;
};

// Integers only (2.0 is refused); unknown keys are ignored.
std::expected<PageRequest, std::string> read_page_request(const json::Value& value);
json::Ordered to_json(const ItemsPage& page);
// The same JSON, the items' texts moved into it.
json::Ordered to_json(ItemsPage&& page);
// The page's JSON written straight as the page's channel carries it: the
// bytes json::append_ascii gives for to_json(page), without the tree.
std::string ascii_text(const ItemsPage& page);

}  // namespace tessaron::items_store_sqlite
