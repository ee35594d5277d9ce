#include "readers.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"

#include <fmt/format.h>

namespace tessaron::items_store_sqlite {

namespace {

using namespace readers;

std::expected<std::string, std::string> text_or_empty(const json::Value& object, std::string_view key) {
  const json::Value* v = json::find(object, key);
  if (v == nullptr) return std::string();
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  return v->get<std::string>();
}

}  // namespace

std::expected<ItemsFilter, std::string> read_items_filter(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(fmt::format("invalid type: {}, expected a filter object", json::type_name(value)));
  ItemsFilter filter;
  auto search = nullable_text(value, "search");
  if (!search) return std::unexpected(search.error());
  filter.search = std::move(*search);
  auto tags = text_list(value, "tags");
  if (!tags) return std::unexpected(tags.error());
  filter.tags = std::move(*tags);
  if (const json::Value* sources = json::find(value, "sources")) {
    if (!sources->is_array()) return wrong_type("sources", *sources, "an array of sources");
    for (const json::Value& s : *sources) {
      if (!s.is_object()) return wrong_type("sources", s, "a source object");
      auto kind = text_or_empty(s, "kind");
      if (!kind) return std::unexpected(kind.error());
      auto id = text_or_empty(s, "id");
      if (!id) return std::unexpected(id.error());
      filter.sources.push_back({std::move(*kind), std::move(*id)});
    }
  }
  auto types = text_list(value, "types");
  if (!types) return std::unexpected(types.error());
  filter.types = std::move(*types);
  if (const json::Value* range = json::find(value, "range"); range != nullptr && !range->is_null()) {
    if (!range->is_object()) return wrong_type("range", *range, "a range object or null");
    auto since = nullable_text(*range, "since");
    if (!since) return std::unexpected(since.error());
    auto before = nullable_text(*range, "before");
    if (!before) return std::unexpected(before.error());
    filter.range = ItemsRange{std::move(*since), std::move(*before)};
  }
  if (const json::Value* collection = json::find(value, "collection"); collection != nullptr && !collection->is_null()) {
    filter.collection = *collection;
  }
  if (const json::Value* collections = json::find(value, "collections"); collections != nullptr && !collections->is_null()) {
    if (!collections->is_array()) return wrong_type("collections", *collections, "an array or null");
    filter.collections = std::vector<json::Value>(collections->begin(), collections->end());
  }
  return filter;
}

}  // namespace tessaron::items_store_sqlite
