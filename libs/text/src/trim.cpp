/*
 * Blank characters can take up to three bytes in UTF-8, so trim decodes whole code points, first
 * forward from the front and then backward from the end. The result is a view into the caller's
 * text and lives no longer than that text.
 */
#include "tessaron/text/trim.hpp"

#include "tessaron/text/utf.hpp"

namespace tessaron::text {

bool is_trim_char(char32_t cp) noexcept {
  switch (cp) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_trim_char(next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    std::size_t pos = start;
    const char32_t cp = next_code_point(s, pos);
    // When decoding stops short of `end`, the tail is malformed, and it is kept like any visible
    // character.
    if (pos != end || !is_trim_char(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tessaron::text
