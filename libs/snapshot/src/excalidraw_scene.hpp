#pragma once

// Inside the library: the drawing-scene check's parse, for the handler that
// also needs the parsed document.

#include <optional>
#include <string_view>

#include "tessaron/json/json.hpp"

namespace tessaron::snapshot {

// The parsed document when is_excalidraw holds for it.
std::optional<json::Value> parse_scene(std::string_view type, std::string_view bytes);

}  // namespace tessaron::snapshot
