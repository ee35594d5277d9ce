// The page request (cursor or page number, and a limit) and the page's JSON
// form.
#include "tessaron/items-store-sqlite/page.hpp"

#include <type_traits>

namespace tessaron::items_store_sqlite {

std::expected<PageRequest, std::string> read_page_request(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a page request object");
  PageRequest r;
  auto cursor = json::member(value, "cursor").optional_string();
  if (!cursor) return std::unexpected(cursor.error());
  r.cursor = std::move(*cursor);
  auto page = json::member(value, "page").optional_i64("an integer");
  if (!page) return std::unexpected(page.error());
  r.page = *page;
  auto limit = json::member(value, "limit").optional_i64("an integer");
  if (!limit) return std::unexpected(limit.error());
  r.limit = *limit;
  return r;
}

namespace {

template <class Page>
json::Ordered page_to_json(Page& page) {
  json::Ordered out;
  json::Ordered items = json::Ordered::array();
  items.get_ptr<json::Ordered::array_t*>()->reserve(page.items.size());
  for (auto& item : page.items) {
    if constexpr (std::is_const_v<Page>) {
      items.push_back(to_json(item));
    } else {
      items.push_back(to_json(std::move(item)));
    }
  }
  out["items"] = std::move(items);
  out["nextCursor"] = json::nullable(page.next_cursor);
  out["totalCount"] = json::nullable(page.total_count);
  out["pagesCount"] = json::nullable(page.pages_count);
  return out;
}

}  // namespace

json::Ordered to_json(const ItemsPage& page) { return page_to_json(page); }
json::Ordered to_json(ItemsPage&& page) { return page_to_json(page); }

}  // namespace tessaron::items_store_sqlite
