#pragma once

// Inside the classifier: the item store's sub-type rule, so that a verdict
// is never one the store would refuse.

#include <optional>
#include <string_view>

namespace tessaron::classify {

// Whether the item store accepts `sub_type` for an item of type `kind`. This
// mirrors the store's own sub-type check so that no verdict of the classifier
// makes the store refuse a copy:
//   - no sub-type is always accepted;
//   - a sub-type is 1 to 64 bytes, starts with an ASCII letter or digit and
//     goes on with ASCII letters, digits, "#", "+", "-", "." or "_";
//   - "code" takes any such sub-type, "image" only "screenshot", "text"
//     "math" or "markdown", "rich_content" one of its native formats, and
//     "link", "files" and an absent type none.
bool store_accepts_subtype(std::optional<std::string_view> kind, std::optional<std::string_view> sub_type);

}  // namespace tessaron::classify
