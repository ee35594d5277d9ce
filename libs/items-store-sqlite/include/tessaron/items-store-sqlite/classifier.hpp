#pragma once

// What the store asks when new content arrives without a type: the
// classifier interface, the content it is shown and the type and sub-type
// it answers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/items-store-sqlite/item_type.hpp"

namespace tessaron::items_store_sqlite {

struct ClassifyInput {
  std::optional<std::string_view> text;
  std::optional<std::string_view> image;
  std::size_t file_count = 0;
};

struct Classification {
  ItemType type;
  std::optional<std::string> sub_type;
};

// Decides the item type of new content when the caller gives none.
class Classifier {
 public:
  virtual ~Classifier() = default;
  // No verdict: none.
  virtual std::optional<Classification> classify(const ClassifyInput& input) const = 0;
};

}  // namespace tessaron::items_store_sqlite
