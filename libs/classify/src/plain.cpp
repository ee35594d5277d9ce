/*
 * Gives a firm verdict only for text that is a fenced block, a JSON document or markup. Trimming
 * comes first because is_json_document accepts no blanks at either end. Whatever passes none of
 * the checks stays Undecided.
 */
#include "tessaron/classify/plain.hpp"

#include "tessaron/classify/compiled.hpp"
#include "tessaron/classify/js.hpp"
#include "tessaron/classify/json.hpp"
#include "units.hpp"

namespace tessaron::classify {

PlainVerdict classify_definitive_plain_text(std::u16string_view units) {
  const std::u16string_view text = js_trim(units);
  if (text.empty()) return PlainVerdict::Undecided;

  if (pattern_matches(PatternEntry::FenceOpen, units_head(text, fence_open_units)) &&
      pattern_matches(PatternEntry::FenceClose, units_tail(text, fence_close_units))) {
    return PlainVerdict::Code;
  }

  if (is_json_document(text)) return PlainVerdict::Code;

  const std::u16string_view head = units_head(text, markup_head_units);
  if (pattern_matches(PatternEntry::MarkupOpen, head)) {
    // The closing pattern is looked for in the same head, not at the end of the text.
    return pattern_matches(PatternEntry::MarkupClose, head) ? PlainVerdict::Code : PlainVerdict::Undecided;
  }
  return PlainVerdict::Undecided;
}

}  // namespace tessaron::classify
