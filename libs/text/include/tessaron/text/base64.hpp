#pragma once

// Base64 in both alphabets (standard and URL-safe), with or without padding;
// decoding accepts canonical text only.

#include <optional>
#include <string>
#include <string_view>

namespace tessaron::text {

enum class Base64Alphabet { Standard, UrlSafe };
enum class Base64Padding { Required, Forbidden };

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Required);

// Strict decoding: only the alphabet's characters, padding exactly as asked,
// and no stray bits in the last character (only canonical encodings pass).
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard,
                                         Base64Padding padding = Base64Padding::Required);

}  // namespace tessaron::text
