#pragma once

// Raster images as the rest of the system handles them: 8-bit channels,
// rows top to bottom without padding, alpha (when there is one) straight:
// color is never premultiplied by it.
//
// - `detect_format` looks only at the first bytes of the data.
// - `read_dimensions` reads the header; no pixel memory is allocated.
// - `decode` refuses, before allocating, an image whose pixels would take
//   more than the given allocation limit.
// - `encode_png` writes the image at its full size and in its own layout.
// - `downscale` averages every source pixel that a target pixel covers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::image {

enum class Format { png, jpeg, gif, tiff, bmp, webp };

// The format the data is written in, judged from its first 16 bytes.
std::optional<Format> detect_format(std::string_view data) noexcept;

enum class PixelLayout { gray, gray_alpha, rgb, rgba };

// Channels per pixel of a layout (1 to 4).
unsigned channel_count(PixelLayout layout) noexcept;

struct Dimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::uint64_t pixels() const noexcept { return std::uint64_t{width} * height; }
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::rgba;
  std::vector<std::uint8_t> pixels;  // width * height * channel_count(layout) bytes

  std::size_t row_bytes() const noexcept { return std::size_t{width} * channel_count(layout); }
};

enum class ErrorKind {
  unsupported,  // not a format this library reads
  too_large,    // the image would need more memory than allowed
  corrupt,      // the data is not a readable image of its format
};

struct Error {
  ErrorKind kind = ErrorKind::corrupt;
  std::string message;
};

struct DecodeLimits {
  // Most bytes the decoded pixels (and the decoder's own buffers for them)
  // may take.
  std::uint64_t max_alloc = 536'870'912;
};

std::expected<Dimensions, Error> read_dimensions(std::string_view data);

// Decodes the first image (the first frame of an animation, the first page of
// a multi-page file). The layout follows the data: gray or color, with alpha
// when the data has it.
std::expected<Image, Error> decode(std::string_view data, const DecodeLimits& limits = {});

// Bytes the decoded pixels of an image of `dims` in `layout` take.
std::uint64_t decoded_size(Dimensions dims, PixelLayout layout) noexcept;

struct EncodeOptions {
  // Less compression for much less time (for data that is handed on at once
  // rather than kept).
  bool fast = false;
};
std::expected<std::string, Error> encode_png(const Image& image, const EncodeOptions& options = {});

// The image scaled down to width x height (each at least 1 and at most the
// source's): every target pixel is the area-weighted mean of the source pixels
// it covers, with color weighted by alpha so transparent pixels do not darken
// their neighbours. A target larger than the source is refused.
std::expected<Image, Error> downscale(const Image& image, std::uint32_t width, std::uint32_t height);

// The largest size that fits within max_width x max_height and keeps the
// aspect ratio (never larger than the image itself, never below 1 x 1).
Dimensions fit_within(Dimensions source, std::uint32_t max_width, std::uint32_t max_height) noexcept;

}  // namespace tessaron::image
