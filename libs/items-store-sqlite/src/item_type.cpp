/*
 * Gives each item type its lower-case name and finds the type back from a name by comparing with
 * those same names, so the spellings stand in one switch.
 */
#include "tessaron/items-store-sqlite/item_type.hpp"

namespace tessaron::items_store_sqlite {

std::string_view as_str(ItemType type) noexcept {
  switch (type) {
    case ItemType::Text: return "text";
    case ItemType::Code: return "code";
    case ItemType::Image: return "image";
    case ItemType::Link: return "link";
    case ItemType::Files: return "files";
    case ItemType::RichContent: return "rich_content";
  }
  // Reached only by a value outside the enumerators above.
  return "text";
}

std::optional<ItemType> parse_item_type(std::string_view text) noexcept {
  for (ItemType type : kItemTypes) {
    if (as_str(type) == text) return type;
  }
  return std::nullopt;
}

}  // namespace tessaron::items_store_sqlite
