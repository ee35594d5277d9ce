/*
 * Builds an item's snapshot record while charging the bytes kept to a running total the caller
 * owns. Text is charged first, then HTML, then the structure, so an earlier part can leave nothing
 * for a later one. Passing the same counter for every item makes the limit span the whole capture.
 */
#include "tessaron/snapshot/derived_budget.hpp"

#include "tessaron/snapshot/format_helpers.hpp"

namespace tessaron::snapshot {

namespace {

std::uint64_t remaining(std::uint64_t used) noexcept {
  // Compared first because the unsigned subtraction would wrap to a huge allowance once used
  // exceeds the limit.
  return used >= kMaxDerivedBytes ? 0 : kMaxDerivedBytes - used;
}

}  // namespace

std::optional<std::string> derived_text(std::uint64_t& used, std::string_view text) {
  if (text.empty()) return std::string();
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining(used), text.size()));
  if (n == 0) return std::nullopt;
  // With 2 bytes left, "aé" (3 bytes) has a continuation byte at index 2, so n steps back to 1 and
  // "a" is kept.
  if (n < text.size()) {
    // Back to the start of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (n == 0) return std::nullopt;
  }
  used += n;
  return std::string(text.substr(0, n));
}

std::optional<ClipboardStructure> derived_structure(std::uint64_t& used,
                                                    std::optional<ClipboardStructure> structure) {
  if (!structure) return std::nullopt;
  const std::uint64_t size = structure_size(*structure);
  if (size > remaining(used)) return std::nullopt;
  used += size;
  return structure;
}

RichClipboardItem item_from_derived(std::vector<CapturedFormat> formats,
                                    DerivedFields derived,
                                    std::uint64_t& used) {
  RichClipboardItem item;
  item.formats = std::move(formats);
  std::optional<std::string> text = std::move(derived.text);
  if (!text && derived.html) text = strip_markup(*derived.html);
  if (text) item.text = derived_text(used, *text);
  if (derived.html) item.html = derived_text(used, *derived.html);
  item.images = std::move(derived.images);
  item.structure = derived_structure(used, std::move(derived.structure));
  return item;
}

}  // namespace tessaron::snapshot
