#include "tessaron/items-store-sqlite/page.hpp"

#include <fmt/format.h>

namespace tessaron::items_store_sqlite {

std::expected<std::optional<std::int64_t>, std::string> read_optional_i64(const json::Value& object,
                                                                          std::string_view key) {
  const json::Value* v = json::find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::int64_t>{};
  auto n = json::as_i64(*v);
  if (!n) {
    return std::unexpected(fmt::format("invalid type for `{}`: {}, expected an integer", key, json::type_name(*v)));
  }
  return std::optional<std::int64_t>{*n};
}

std::expected<PageRequest, std::string> read_page_request(const json::Value& value) {
  if (!value.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a page request object", json::type_name(value)));
  }
  PageRequest r;
  if (const json::Value* c = json::find(value, "cursor"); c != nullptr && !c->is_null()) {
    if (!c->is_string()) {
      return std::unexpected(fmt::format("invalid type for `cursor`: {}, expected a string or null", json::type_name(*c)));
    }
    r.cursor = c->get<std::string>();
  }
  auto page = read_optional_i64(value, "page");
  if (!page) return std::unexpected(page.error());
  r.page = *page;
  auto limit = read_optional_i64(value, "limit");
  if (!limit) return std::unexpected(limit.error());
  r.limit = *limit;
  return r;
}

json::Ordered to_json(const ItemsPage& page) {
  json::Ordered out;
  json::Ordered items = json::Ordered::array();
  for (const Item& item : page.items) items.push_back(to_json(item));
  out["items"] = std::move(items);
  out["nextCursor"] = page.next_cursor ? json::Ordered(*page.next_cursor) : json::Ordered(nullptr);
  out["totalCount"] = page.total_count ? json::Ordered(*page.total_count) : json::Ordered(nullptr);
  out["pagesCount"] = page.pages_count ? json::Ordered(*page.pages_count) : json::Ordered(nullptr);
  return out;
}

}  // namespace tessaron::items_store_sqlite
