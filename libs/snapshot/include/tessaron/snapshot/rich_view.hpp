#pragma once

// What the classifier reads of a rich clipboard snapshot: each item's
// formats, its preview count, its plain text and HTML and the kind of
// structure recognised in it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaron::snapshot {

struct RichFormat {
  std::string type_name;
  bool unavailable = false;  // the representation could not be read
};

enum class RichViewStructure { None, Table, Excalidraw };

struct RichViewItem {
  std::vector<RichFormat> formats;
  std::size_t image_count = 0;
  std::optional<std::string> plain_text;
  std::optional<std::string> html;
  RichViewStructure structure = RichViewStructure::None;
};

struct RichView {
  std::vector<RichViewItem> items;
  bool text_edited = false;
};

}  // namespace tessaron::snapshot
