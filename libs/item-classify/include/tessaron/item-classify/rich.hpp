#pragma once

// What the classifier reads of a rich clipboard snapshot.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaron::item_classify::rich {

inline constexpr std::size_t html_head_units = 65'536;

struct RichFormat {
  std::string type_name;
  bool unavailable = false;  // the representation could not be read
};

enum class Structure { None, Table, Excalidraw };

struct RichViewItem {
  std::vector<RichFormat> formats;
  std::size_t image_count = 0;
  std::optional<std::string> plain_text;
  std::optional<std::string> html;
  Structure structure = Structure::None;
};

struct RichView {
  std::vector<RichViewItem> items;
  bool text_edited = false;
};

// Whether the snapshot counts as rich content.
bool rich_verdict(const RichView& view);

// The native sub-type of the snapshot ("excalidraw", "tsv-table", "figma",
// "office-word", "office-excel", "html"), or none.
std::optional<std::string> native_subtype(const RichView& view);

}  // namespace tessaron::item_classify::rich
