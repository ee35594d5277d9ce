#pragma once

// The capture's budget for derived content: 524,288 bytes for the derived
// text, HTML and structures of all items of one capture together, counted
// exactly as the item store counts them (derived_size), so a capture
// never holds more derived content than the store accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/snapshot/model.hpp"
#include "tessaron/snapshot/format_handler.hpp"

namespace tessaron::snapshot {

// The text cut to what is left of the budget (at a UTF-8 character
// boundary), counting the bytes kept in `used`; none when nothing is left.
// The empty text stays empty.
std::optional<std::string> derived_text(std::uint64_t& used, std::string_view text);

// The structure when its written size fits what is left of the budget
// (counted in `used`), else none: a structure is kept whole or not at all.
std::optional<ClipboardStructure> derived_structure(std::uint64_t& used,
                                                    std::optional<ClipboardStructure> structure);

// The item as the snapshot records it: text (the derived text, or the HTML
// without markup when only HTML was derived), HTML and structure, each in
// that order through the budget; the preview ids as they are.
RichClipboardItem item_from_derived(std::vector<CapturedFormat> formats,
                                    DerivedFields derived,
                                    std::uint64_t& used);

}  // namespace tessaron::snapshot
