#pragma once

// ECMAScript's notion of white space on UTF-16 text.

#include <string_view>

namespace tessaron::classify {

// The ECMAScript white-space and line-terminator units: 0x0009-0x000D, 0x0020,
// 0x00A0, 0x1680, 0x2000-0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF.
constexpr bool is_js_trim_unit(char16_t u) noexcept {
  return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x00A0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
         u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// `units` without leading and trailing white space and line terminators.
std::u16string_view js_trim(std::u16string_view units) noexcept;

}  // namespace tessaron::classify
