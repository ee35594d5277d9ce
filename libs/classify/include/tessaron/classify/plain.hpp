#pragma once

// The first verdict on plain text: the shapes that make a text code for sure
// (a fenced block, a JSON document, closed markup), with the lengths the
// checks look at.

#include <cstddef>
#include <string_view>

namespace tessaron::classify {

enum class PlainVerdict { Code, Undecided };

inline constexpr std::size_t fence_open_units = 80;
inline constexpr std::size_t fence_close_units = 8;
inline constexpr std::size_t markup_head_units = 16'384;

// Code for a fenced block, a JSON document or markup with a closing tag;
// undecided for everything else (prose included).
PlainVerdict classify_definitive_plain_text(std::u16string_view units);

}  // namespace tessaron::classify
