#pragma once

// The NATIVE_FORMATS setting: the names of the built-in native format
// handlers and the reading of the variable's value into the list of
// handlers asked for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::snapshot {

// The nine built-in handler names in built-in order.
const std::vector<std::string>& builtin_format_names();

// The handler names a NATIVE_FORMATS value requests. Unset (or not valid
// UTF-8): every built-in handler. Otherwise the comma-separated pieces,
// trimmed of Unicode white space, empty and repeated pieces dropped, in order
// of first appearance; names are case-sensitive and checked by the registry.
std::vector<std::string> parse_native_formats(std::optional<std::string_view> value);

}  // namespace tessaron::snapshot
