#pragma once

// The tags a rich content record's "platform" member may hold. The capture
// writes kCapturePlatform; the snapshot checks, the replay and the item
// store's checks take either tag and refuse any other.

#include <string_view>

namespace tessaron::json {

inline constexpr std::string_view kCapturePlatform = "macos";
inline constexpr std::string_view kPortablePlatform = "portable";

constexpr bool is_rich_platform(std::string_view tag) noexcept {
  return tag == kCapturePlatform || tag == kPortablePlatform;
}

}  // namespace tessaron::json
