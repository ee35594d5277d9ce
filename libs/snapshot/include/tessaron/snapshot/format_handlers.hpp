#pragma once

// The built-in native format handlers, made fresh for each registry that is
// built from them.

#include <memory>
#include <vector>

#include "tessaron/copy-detection/services/native_format/contract.hpp"

namespace tessaron::copy_detection::services::native_format {

// The nine built-in handlers in built-in order: plain-text, image, html, rtf,
// tsv-table, excalidraw, office-word, office-excel, figma.
std::vector<std::unique_ptr<const contract::FormatHandler>> builtin_handlers();

}  // namespace tessaron::copy_detection::services::native_format
