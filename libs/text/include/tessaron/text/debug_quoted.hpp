#pragma once

// Quoting a text for error messages, with its special characters escaped,
// and cutting a long one short so that a message never carries it whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaron::text {

// `text` as a double-quoted string with backslash escapes (quotes,
// backslashes, \n, \r, \t, \0 and other control characters as \u{..}), the
// way error messages quote what they were given.
std::string debug_quoted(std::string_view text);

// `text` itself when it has at most `max_bytes` bytes; else its first bytes,
// up to `max_bytes` and ending on a whole UTF-8 sequence, followed by "…".
std::string excerpt(std::string_view text, std::size_t max_bytes);

}  // namespace tessaron::text
