/*
 * Encodes an in-memory image as PNG through libpng's simplified write API. Dimensions and buffer
 * length are checked first, the layout then selects the libpng format, and a single call writes
 * into a string sized for the worst case.
 */
#include <png.h>

#include "tessaron/image/image.hpp"

namespace tessaron::image {

std::expected<std::string, Error> encode_png(const Image& image, const EncodeOptions& options) {
  if (image.width == 0 || image.height == 0) return std::unexpected(Error{ErrorKind::corrupt, "image has no pixels"});
  // libpng receives only a pointer to the pixels, so this match is what keeps it from reading past
  // the buffer.
  if (image.pixels.size() != image.row_bytes() * image.height) {
    return std::unexpected(Error{ErrorKind::corrupt, "pixel buffer does not match the image size"});
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  switch (image.layout) {
    case PixelLayout::gray: out.format = PNG_FORMAT_GRAY; break;
    case PixelLayout::gray_alpha: out.format = PNG_FORMAT_GA; break;
    case PixelLayout::rgb: out.format = PNG_FORMAT_RGB; break;
    case PixelLayout::rgba: out.format = PNG_FORMAT_RGBA; break;
  }
  if (options.fast) out.flags |= PNG_IMAGE_FLAG_FAST;
  // One pass into a buffer of the largest size the image can take.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(out);
  std::string png(size, '\0');
  if (png_image_write_to_memory(&out, png.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0) {
    std::string message = out.message;
    png_image_free(&out);
    return std::unexpected(Error{ErrorKind::corrupt, message});
  }
  // `size` went in as capacity and came back as the bytes written; this drops the unused tail.
  png.resize(size);
  return png;
}

}  // namespace tessaron::image
