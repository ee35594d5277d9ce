#pragma once

// Quoting a text for error messages, with its special characters escaped.

#include <string>
#include <string_view>

namespace tessaron::text {

// `text` as a double-quoted string with backslash escapes (quotes,
// backslashes, \n, \r, \t, \0 and other control characters as \u{..}), the
// way error messages quote what they were given.
std::string debug_quoted(std::string_view text);

}  // namespace tessaron::text
