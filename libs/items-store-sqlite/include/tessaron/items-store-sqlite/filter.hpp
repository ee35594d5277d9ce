#pragma once

// The items filter of listing, counting, deleting and moving: search text,
// tags, sources, types, a time range and collections, read from the
// interface's JSON.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

struct ItemsSource {
  std::string kind;
  std::string id;
};

struct ItemsRange {
  std::optional<std::string> since;
  std::optional<std::string> before;
};

// Which items to show; every key is optional.
struct ItemsFilter {
  std::optional<std::string> search;
  std::vector<std::string> tags;
  std::vector<ItemsSource> sources;
  std::vector<std::string> types;
  std::optional<ItemsRange> range;
  // Any JSON value; null counts as none.
  std::optional<json::Value> collection;
  std::optional<std::vector<json::Value>> collections;
};

// Unknown keys are ignored, missing keys take their defaults, a value of the
// wrong type refuses the whole filter with the reader's complaint.
std::expected<ItemsFilter, std::string> read_items_filter(const json::Value& value);

}  // namespace tessaron::items_store_sqlite
