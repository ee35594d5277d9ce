#include "tessaron/snapshot/image_preview.hpp"

#include "tessaron/image/image.hpp"

namespace tessaron::snapshot {

std::optional<std::string> image_preview(std::string_view bytes) {
  if (!image::detect_format(bytes)) return std::nullopt;
  // The header alone decides whether the image is small enough to decode.
  auto dims = image::read_dimensions(bytes);
  if (!dims || dims->pixels() > kMaxPreviewPixels) return std::nullopt;
  auto decoded = image::decode(bytes, {.max_alloc = kPreviewDecodeLimit});
  if (!decoded) return std::nullopt;
  auto png = image::encode_png(*decoded);
  if (!png) return std::nullopt;
  return std::move(*png);
}

bool is_image_flavor(std::string_view type) noexcept {
  std::string lower(type);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view needle : {"png", "jpeg", "tiff", "image"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tessaron::snapshot
