#pragma once

// What the store's record readers share beyond the JSON member readers of
// tessaron/json/json.hpp: a complaint of their own wording, and reading a
// record kept as JSON text in a column.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite::readers {

inline std::unexpected<std::string> complaint(std::string text) { return std::unexpected(std::move(text)); }

// A record kept as JSON text in a column: a key given twice refuses it, and
// any refusal is the store's JSON error.
template <class T, class Reader>
Result<T> from_column(std::string_view text, Reader&& reader) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(StoreError::json(value.error()));
  auto record = reader(*value);
  if (!record) return std::unexpected(StoreError::json(record.error()));
  return std::move(*record);
}

}  // namespace tessaron::items_store_sqlite::readers
