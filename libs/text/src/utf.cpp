/*
 * A single decoder, next_code_point, drives validation, repair, conversion to UTF-16, length and
 * comparison, so they agree on how malformed bytes count. Each call moves the position forward by
 * at least one byte, which is what ends the callers' loops. Writing goes through append_utf8,
 * which refuses surrogates and too large values itself, so its callers can hand over unpaired
 * units unchecked.
 */
#include "tessaron/text/utf.hpp"

#include <array>

namespace tessaron::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool is_continuation(unsigned char b) noexcept { return (b & 0xC0U) == 0x80U; }

// Writes the UTF-16 units of `cp` into `units` and answers how many (1 or 2).
int utf16_units(char32_t cp, std::array<char16_t, 2>& units) noexcept {
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // For U+1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
  // give 0xDE00.
  const char32_t v = cp - 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (v >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  return 2;
}

}  // namespace

// The caller must ensure that `pos` is below s.size(), since the first byte is read without a
// check.
char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length; a lower result is an overlong form, such as C0
  // 80, which decodes to 0.
  char32_t min = 0;
  if ((b0 & 0xE0U) == 0xC0U) {
    len = 2;
    cp = b0 & 0x1FU;
    min = 0x80;
  } else if ((b0 & 0xF0U) == 0xE0U) {
    len = 3;
    cp = b0 & 0x0FU;
    min = 0x800;
  } else if ((b0 & 0xF8U) == 0xF0U) {
    len = 4;
    cp = b0 & 0x07U;
    min = 0x10000;
  } else {
    // A continuation byte cannot start a sequence, nor can 0xF8 and above.
    ++pos;
    return kReplacement;
  }
  if (pos + len > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!is_continuation(b)) {
      // Only the lead byte is given up, so a good character right behind it survives: E2 followed
      // by "ab" yields U+FFFD, "a", "b".
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3FU);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte takes the bits above the lowest six: U+00E9 becomes 0xC3 and 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    if (next_code_point(s, pos) == kReplacement) {
      // A literal U+FFFD is three bytes; a replacement for bad input is one.
      if (pos - start != 3) return false;
    }
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  // A malformed byte grows from one byte to three, so the spare eight cover four of them before
  // the string may have to grow.
  out.reserve(s.size() + 8);
  for (std::size_t pos = 0; pos < s.size();) append_utf8(out, next_code_point(s, pos));
  return out;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // The byte count is an upper bound for the units: a four-byte sequence gives two, and every
  // other decoding step gives one.
  out.reserve(utf8.size());
  std::array<char16_t, 2> units{};
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const int n = utf16_units(next_code_point(utf8, pos), units);
    out.append(units.data(), static_cast<std::size_t>(n));
  }
  return out;
}

std::string to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // A high surrogate without a low one behind it is written alone, and the unit after it gets
    // its own turn in the loop.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                          (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view s) noexcept {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < s.size()) n += next_code_point(s, pos) >= 0x10000 ? 2U : 1U;
  return n;
}

std::strong_ordering compare_utf16(std::string_view a, std::string_view b) noexcept {
  std::size_t pa = 0;
  std::size_t pb = 0;
  std::array<char16_t, 2> ua{};
  std::array<char16_t, 2> ub{};
  while (pa < a.size() && pb < b.size()) {
    const char32_t ca = next_code_point(a, pa);
    const char32_t cb = next_code_point(b, pb);
    // Equality is judged on decoded values, so a malformed byte equals a literal U+FFFD.
    if (ca == cb) continue;
    const int na = utf16_units(ca, ua);
    const int nb = utf16_units(cb, ub);
    // The second unit decides when the first is shared: U+1F600 and U+1F601 both start with
    // 0xD83D, then 0xDE00 is below 0xDE01.
    for (int i = 0; i < na && i < nb; ++i) {
      if (ua[static_cast<std::size_t>(i)] != ub[static_cast<std::size_t>(i)]) {
        return ua[static_cast<std::size_t>(i)] <=> ub[static_cast<std::size_t>(i)];
      }
    }
    // Different code points never share all their units.
    return na <=> nb;
  }
  // At least one text is used up here and all before was equal, so whichever has bytes left is the
  // greater.
  if (pa < a.size()) return std::strong_ordering::greater;
  if (pb < b.size()) return std::strong_ordering::less;
  return std::strong_ordering::equal;
}

}  // namespace tessaron::text
