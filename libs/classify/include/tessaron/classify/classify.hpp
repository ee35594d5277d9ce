#pragma once

// Decides the item type of new content: files, rich content, an image, a
// single link or code. Plain prose gets no verdict.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/classify/rich.hpp"

namespace tessaron::classify {

struct ClassifyInput {
  std::optional<std::string_view> text;
  std::optional<std::string_view> image;  // counts only when present and not empty
  const snapshot::RichView* rich_view = nullptr;    // optional view of the rich snapshot
  std::size_t file_count = 0;
};

struct TypeVerdict {
  std::string kind;                     // "code", "image", "link", "files" or "rich_content"
  std::optional<std::string> sub_type;  // fence language for "code", native sub-type for "rich_content"

  bool operator==(const TypeVerdict&) const = default;
};

// The item type of the content, or none. Never fails. A sub-type is given only
// when the item store accepts it for that kind, so a verdict never makes the
// store refuse the copy.
std::optional<TypeVerdict> determine_item_type(const ClassifyInput& input);

// The language of the fenced code block that `text` is (the word after the
// opening backticks, as written), or none.
std::optional<std::string> fence_language(std::string_view text);

}  // namespace tessaron::classify
