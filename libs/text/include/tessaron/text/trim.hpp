#pragma once

// Trimming white space the way the page's script does it, so that both
// sides agree on what counts as blank.

#include <string_view>

namespace tessaron::text {

// True for the characters that ECMAScript's String.prototype.trim removes:
// U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF. U+0085 is not among them.
bool is_trim_char(char32_t cp) noexcept;

// `s` without trim characters at either end; nothing inside is touched.
std::string_view trim(std::string_view s) noexcept;

}  // namespace tessaron::text
