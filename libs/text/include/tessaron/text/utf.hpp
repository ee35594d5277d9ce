#pragma once

// UTF-8 text as the interface sees it: lengths and order in UTF-16 code units.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaron::text {

// Decodes one code point from `s` starting at `pos` and advances `pos`.
// A malformed or truncated sequence yields U+FFFD and consumes one byte.
char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept;

// Appends the UTF-8 encoding of `cp` (surrogates and values past U+10FFFF
// are written as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// True when every byte sequence of `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;

// `s` with every malformed byte replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

std::u16string to_utf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::u16string_view utf16);

// Number of UTF-16 code units `s` takes (a code point above U+FFFF counts two).
std::size_t utf16_length(std::string_view s) noexcept;

// Orders two UTF-8 texts by their UTF-16 code units, unit by unit; a proper
// prefix is the smaller. Characters outside the Basic Multilingual Plane thus
// compare by their surrogates, not by code point.
std::strong_ordering compare_utf16(std::string_view a, std::string_view b) noexcept;

}  // namespace tessaron::text
