#pragma once

// Names of files safe to show and to create, and names made unique among
// those already taken: the names of staged copies, of drags out of the panel
// and of downloads.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::files {

inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxExtensionBytes = 16;

// A name safe to show and to create: the last path component, with controls,
// reserved punctuation and invisible direction marks replaced by "_", no
// leading spaces or trailing dots and spaces, reserved device names prefixed
// with "_", at most 255 bytes with its extension kept; "file" when nothing
// usable is left.
std::string sanitize_file_name(std::string_view name);

// The sanitized name, or the first of it with " (n)" before the extension,
// n from 2, that `taken` does not claim.
std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

// Sanitized names, made unique ignoring case by " (n)" before the extension.
std::vector<std::string> unique_file_names(std::span<const std::string> names);

}  // namespace tessaron::files
