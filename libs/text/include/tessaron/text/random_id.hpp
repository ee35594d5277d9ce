#pragma once

// Random ids (captures, assets, device ids, temporary file names): URL-safe
// characters from the system's secure random source, 21 unless asked.

#include <cstddef>
#include <string>

namespace tessaron::text {

// The URL-safe alphabet of generated ids: letters, digits, "_" and "-".
inline constexpr std::string_view kIdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

inline constexpr std::size_t kIdLength = 21;

// A new id of `length` characters of kIdAlphabet, from the system's secure
// random source. Throws std::system_error when that source fails.
std::string random_id(std::size_t length = kIdLength);

}  // namespace tessaron::text
