#pragma once

#include <string>
#include <string_view>

namespace tessaron::items_store_sqlite {

// `text` as a double-quoted string with backslash escapes (quotes,
// backslashes, \n, \r, \t, \0 and other control characters as \u{..}).
std::string debug_quoted(std::string_view text);

}  // namespace tessaron::items_store_sqlite
