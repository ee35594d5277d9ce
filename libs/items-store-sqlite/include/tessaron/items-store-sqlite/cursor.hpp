#pragma once

// Page cursors: the opaque text handed out with a page to fetch the next
// one, and its strict reading back into a position in the list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaron/items-store-sqlite/error.hpp"

namespace tessaron::items_store_sqlite::cursor {

// The opaque cursor naming the last item of a page: base64url (no padding)
// of {"updatedAt": time text, "id": item id}.
Result<std::string> encode(std::string_view updated_at, std::string_view id);

struct Position {
  std::string id;
  std::int64_t updated_at_ms = 0;
};

// Only canonical cursors with a well-formed id and time pass.
std::optional<Position> decode(std::string_view text);

}  // namespace tessaron::items_store_sqlite::cursor
