#pragma once

// The six content types an item can have, in their fixed order, and their
// texts.

#include <array>
#include <optional>
#include <string_view>

namespace tessaron::items_store_sqlite {

// Content type of an item, in its fixed order.
enum class ItemType { Text, Code, Image, Link, Files, RichContent };

inline constexpr std::array<ItemType, 6> kItemTypes = {ItemType::Text,  ItemType::Code,  ItemType::Image,
                                                       ItemType::Link,  ItemType::Files, ItemType::RichContent};

std::string_view as_str(ItemType type) noexcept;
// Exact, case-sensitive match of one of the six texts.
std::optional<ItemType> parse_item_type(std::string_view text) noexcept;

}  // namespace tessaron::items_store_sqlite
