/*
 * Narrows a view from both ends; the result points into the caller's buffer, and all-blank text
 * gives an empty view.
 */
#include "tessaron/classify/js.hpp"

namespace tessaron::classify {

std::u16string_view js_trim(std::u16string_view units) noexcept {
  std::size_t begin = 0;
  std::size_t end = units.size();
  while (begin < end && is_js_trim_unit(units[begin])) ++begin;
  while (end > begin && is_js_trim_unit(units[end - 1])) --end;
  return units.substr(begin, end - begin);
}

}  // namespace tessaron::classify
