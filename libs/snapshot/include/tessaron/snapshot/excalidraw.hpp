#pragma once

// Recognising a copied drawing-scene document among a pasteboard item's
// types, for the handler that keeps such scenes.

#include <string_view>

namespace tessaron::snapshot {

// Whether the bytes are a drawing-scene document: one JSON object with an
// "elements" array of objects that each carry string "id" and "type", named
// as a scene by the type name or by its own "type" member.
bool is_excalidraw(std::string_view type, std::string_view bytes);

}  // namespace tessaron::snapshot
