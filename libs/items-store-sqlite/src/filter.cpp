// Reading the items filter of a page or count request.
#include "tessaron/items-store-sqlite/filter.hpp"

#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

// Checks shapes, not meaning: a `since` that is no date passes here. Fields are read in a fixed
// order and the first failure ends the reading, so one message is returned even if several fields
// are wrong.
std::expected<ItemsFilter, std::string> read_items_filter(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a filter object");
  ItemsFilter filter;
  auto search = json::member(value, "search").optional_string();
  if (!search) return std::unexpected(search.error());
  filter.search = std::move(*search);
  auto tags = json::member(value, "tags").string_list();
  if (!tags) return std::unexpected(tags.error());
  filter.tags = std::move(*tags);
  if (const json::Value* sources = json::find(value, "sources")) {
    if (!sources->is_array()) return json::invalid_type_for("sources", *sources, "an array of sources");
    for (const json::Value& s : *sources) {
      if (!s.is_object()) return json::invalid_type_for("sources", s, "a source object");
      // A source without kind or id is kept with an empty text in that place, while a value of the
      // wrong type fails.
      auto kind = json::member(s, "kind").string_or("");
      if (!kind) return std::unexpected(kind.error());
      auto id = json::member(s, "id").string_or("");
      if (!id) return std::unexpected(id.error());
      filter.sources.push_back({std::move(*kind), std::move(*id)});
    }
  }
  auto types = json::member(value, "types").string_list();
  if (!types) return std::unexpected(types.error());
  filter.types = std::move(*types);
  if (const json::Value* range = json::member(value, "range").present()) {
    if (!range->is_object()) return json::invalid_type_for("range", *range, "a range object or null");
    auto since = json::member(*range, "since").optional_string();
    if (!since) return std::unexpected(since.error());
    auto before = json::member(*range, "before").optional_string();
    if (!before) return std::unexpected(before.error());
    // An empty range object still sets the range, with neither bound given.
    filter.range = ItemsRange{std::move(*since), std::move(*before)};
  }
  // Stored as raw JSON with no look at its type, so whoever uses the filter has to check it.
  if (const json::Value* collection = json::member(value, "collection").present()) filter.collection = *collection;
  if (const json::Value* collections = json::member(value, "collections").present()) {
    if (!collections->is_array()) return json::invalid_type_for("collections", *collections, "an array or null");
    // The elements are copied as raw JSON too; only the outer array has been checked.
    filter.collections = std::vector<json::Value>(collections->begin(), collections->end());
  }
  return filter;
}

}  // namespace tessaron::items_store_sqlite
