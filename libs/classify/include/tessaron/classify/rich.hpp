#pragma once

// The classifier's verdicts on a rich clipboard snapshot, read through its
// view (snapshot::RichView).

#include <cstddef>
#include <optional>
#include <string>

#include "tessaron/snapshot/rich_view.hpp"

namespace tessaron::classify {

inline constexpr std::size_t html_head_units = 65'536;

// Whether the snapshot counts as rich content.
bool rich_verdict(const snapshot::RichView& view);

// The native sub-type of the snapshot ("excalidraw", "tsv-table", "figma",
// "office-word", "office-excel", "html"), or none.
std::optional<std::string> native_subtype(const snapshot::RichView& view);

}  // namespace tessaron::classify
