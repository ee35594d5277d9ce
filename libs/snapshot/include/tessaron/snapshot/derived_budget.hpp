#pragma once

// The capture's budget for derived content: 524,288 bytes for the derived
// text, HTML and structures of all items of one capture together, counted
// exactly as the item store counts them (model::derived_size), so a capture
// never holds more derived content than the store accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/clipboard/model.hpp"
#include "tessaron/copy-detection/services/native_format/contract.hpp"

namespace tessaron::copy_detection::capture {

namespace model = tessaron::clipboard::model;

// The text cut to what is left of the budget (at a UTF-8 character
// boundary), counting the bytes kept in `used`; none when nothing is left.
// The empty text stays empty.
std::optional<std::string> derived_text(std::uint64_t& used, std::string_view text);

// The structure when its written size fits what is left of the budget
// (counted in `used`), else none: a structure is kept whole or not at all.
std::optional<model::ClipboardStructure> derived_structure(std::uint64_t& used,
                                                           std::optional<model::ClipboardStructure> structure);

// The item as the snapshot records it: text (the derived text, or the HTML
// without markup when only HTML was derived), HTML and structure, each in
// that order through the budget; the preview ids as they are.
model::RichClipboardItem item_from_derived(std::vector<model::CapturedFormat> formats,
                                           services::native_format::contract::DerivedFields derived,
                                           std::uint64_t& used);

}  // namespace tessaron::copy_detection::capture
