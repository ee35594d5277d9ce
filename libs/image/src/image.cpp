#include "tessaron/image/image.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron::image {

std::optional<Format> detect_format(std::string_view data) noexcept {
  const std::string_view head = data.substr(0, std::min<std::size_t>(data.size(), 16));
  auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return Format::png;
  if (starts("\xFF\xD8\xFF")) return Format::jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::gif;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::tiff;
  if (head.size() >= 12 && starts("RIFF") && head.substr(8, 4) == "WEBP") return Format::webp;
  // "BM" alone is too weak a signature; the (little-endian) size of the info
  // header that follows the 14-byte file header must be a known one. Its low
  // two bytes are the last two of the 16 looked at.
  if (head.size() >= 16 && starts("BM")) {
    const unsigned header_size = static_cast<unsigned char>(head[14]) | (static_cast<unsigned>(static_cast<unsigned char>(head[15])) << 8);
    if (header_size == 12 || header_size == 40 || header_size == 52 || header_size == 56 || header_size == 64 ||
        header_size == 108 || header_size == 124) {
      return Format::bmp;
    }
  }
  return std::nullopt;
}

unsigned channel_count(PixelLayout layout) noexcept {
  switch (layout) {
    case PixelLayout::gray: return 1;
    case PixelLayout::gray_alpha: return 2;
    case PixelLayout::rgb: return 3;
    case PixelLayout::rgba: return 4;
  }
  return 4;
}

std::uint64_t decoded_size(Dimensions dims, PixelLayout layout) noexcept {
  return dims.pixels() * channel_count(layout);
}

Dimensions fit_within(Dimensions source, std::uint32_t max_width, std::uint32_t max_height) noexcept {
  if (source.width == 0 || source.height == 0) return {1, 1};
  max_width = std::max<std::uint32_t>(1, std::min(max_width, source.width));
  max_height = std::max<std::uint32_t>(1, std::min(max_height, source.height));
  // Scale by the tighter of the two bounds; integer arithmetic keeps the
  // result exact and never past either bound.
  const std::uint64_t by_width_h = std::uint64_t{source.height} * max_width / source.width;
  if (by_width_h <= max_height) {
    return {max_width, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, by_width_h))};
  }
  const std::uint64_t by_height_w = std::uint64_t{source.width} * max_height / source.height;
  return {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, by_height_w)), max_height};
}

}  // namespace tessaron::image
