#pragma once

// Inside the classifier: UTF-16 views of a copied text, cut to the limits of
// the checks (a converted prefix, the head and the tail of the units).

#include <cstddef>
#include <string>
#include <string_view>

#include "tessaron/text/utf.hpp"

namespace tessaron::classify {

// The first `limit` UTF-16 units of a UTF-8 text, converting no more of it
// than needed. A pair cut by the limit keeps its high surrogate.
inline std::u16string utf16_prefix(std::string_view utf8, std::size_t limit) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < utf8.size() && out.size() < limit) {
    const char32_t cp = text::next_code_point(utf8, pos);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      if (out.size() < limit) out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

inline std::u16string_view units_head(std::u16string_view units, std::size_t n) {
  return units.substr(0, n);
}

inline std::u16string_view units_tail(std::u16string_view units, std::size_t n) {
  return units.size() <= n ? units : units.substr(units.size() - n);
}

}  // namespace tessaron::classify
