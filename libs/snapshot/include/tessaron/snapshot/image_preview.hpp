#pragma once

// Image flavors of a pasteboard item: telling them by type name and turning
// readable image bytes into the PNG preview a capture keeps, within the
// pixel and decode limits below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::snapshot {

inline constexpr std::uint64_t kMaxPreviewPixels = 16'000'000;
inline constexpr std::uint64_t kPreviewDecodeLimit = 536'870'912;

// A PNG of the whole image when the bytes hold a readable image (the format
// is judged from the data) of at most 16,000,000 pixels that decodes within
// 536,870,912 bytes; none otherwise.
std::optional<std::string> image_preview(std::string_view bytes);

// Whether a pasteboard type name (ASCII lower-cased) contains "png", "jpeg",
// "tiff" or "image".
bool is_image_flavor(std::string_view type) noexcept;

}  // namespace tessaron::snapshot
