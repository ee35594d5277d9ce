/*
 * Gives a verdict on plain text only where its form settles the matter: a fenced block, a JSON
 * document or markup that both opens and closes. The checks run in that order and the first that
 * applies decides; anything else is left undecided.
 */
#include "tessaron/item-classify/plain.hpp"

#include "tessaron/item-classify/compiled.hpp"
#include "tessaron/item-classify/js.hpp"
#include "tessaron/item-classify/json.hpp"
#include "units.hpp"

namespace tessaron::item_classify::plain {

PlainVerdict classify_definitive_plain_text(std::u16string_view units) {
  using compiled::Entry;
  const std::u16string_view text = js::trim(units);
  if (text.empty()) return PlainVerdict::Undecided;

  // Only the two ends are matched, so what lies between the fences has no say.
  if (compiled::matches(Entry::FenceOpen, detail::head(text, fence_open_units)) &&
      compiled::matches(Entry::FenceClose, detail::tail(text, fence_close_units))) {
    return PlainVerdict::Code;
  }

  if (json::is_json_document(text)) return PlainVerdict::Code;

  const std::u16string_view head = detail::head(text, markup_head_units);
  if (compiled::matches(Entry::MarkupOpen, head)) {
    // The closing pattern is sought in the same head, so markup that closes only beyond it stays
    // undecided.
    return compiled::matches(Entry::MarkupClose, head) ? PlainVerdict::Code : PlainVerdict::Undecided;
  }
  return PlainVerdict::Undecided;
}

}  // namespace tessaron::item_classify::plain
