// The page request (cursor or page number, and a limit) and the page's JSON
// form, as a tree and as the text the page's channel carries.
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

namespace {

void append_count(std::string& out, std::string_view key, const std::optional<std::uint64_t>& count) {
  out += key;
  out += count ? std::to_string(*count) : std::string("null");
}

}  // namespace

std::string ascii_text(const ItemsPage& page) {
  // Room for the texts as they are and the members around them, so that a
  // page of plain texts is written without the string growing.
  std::size_t room = 96;
  for (const Item& item : page.items) {
    room += 640 + item.id.size() + (item.text ? item.text->size() : 0) + (item.image ? item.image->size() : 0);
  }
  std::string out;
  out.reserve(room);
  out += "{\"items\":[";
  bool first = true;
  for (const Item& item : page.items) {
    if (!first) out += ',';
    first = false;
    append_ascii(out, item);
  }
  out += "],\"nextCursor\":";
  if (page.next_cursor) {
    json::append_ascii_string(out, *page.next_cursor);
  } else {
    out += "null";
  }
  append_count(out, ",\"totalCount\":", page.total_count);
  append_count(out, ",\"pagesCount\":", page.pages_count);
  out += '}';
  return out;
}

}  // namespace tessaron::items_store_sqlite
