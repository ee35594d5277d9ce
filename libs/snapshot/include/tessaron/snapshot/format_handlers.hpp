#pragma once

// The built-in native format handlers, made fresh for each registry that is
// built from them.

#include <memory>
#include <vector>

#include "tessaron/snapshot/format_handler.hpp"

namespace tessaron::snapshot {

// The nine built-in handlers in built-in order: plain-text, image, html, rtf,
// tsv-table, excalidraw, office-word, office-excel, figma.
std::vector<std::unique_ptr<const FormatHandler>> builtin_format_handlers();

}  // namespace tessaron::snapshot
