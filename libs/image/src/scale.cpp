/*
 * Shrinks an image by area averaging, where each target pixel is the mean of the source area it
 * covers. Coverage tables are built per axis; each source row is then reduced horizontally and
 * added, weighted, into the target rows it touches. Color is averaged premultiplied by alpha and
 * divided back at the end, so transparent pixels carry no color weight.
 */
#include <algorithm>
#include <cmath>

#include "tessaron/image/image.hpp"

namespace tessaron::image {

namespace {

struct Tap {
  std::uint32_t source;
  float weight;
};

// For each target index, the source indices it covers and the share of each
// (the shares of one target sum to 1).
std::vector<std::vector<Tap>> coverage(std::uint32_t source, std::uint32_t target) {
  std::vector<std::vector<Tap>> taps(target);
  // At least 1 here, because downscale() refuses targets larger than the source. For 3 to 2 it is
  // 1.5: target 0 spans 0 to 1.5 and gets source 0 with share 2/3 and source 1 with share 1/3.
  const double scale = static_cast<double>(source) / target;
  for (std::uint32_t t = 0; t < target; ++t) {
    const double begin = t * scale, end = (t + 1) * scale;
    auto first = static_cast<std::uint32_t>(std::floor(begin));
    // The `s < source` bound holds even if rounding pushes `end` slightly past the last source
    // pixel.
    for (std::uint32_t s = first; s < source && s < end; ++s) {
      const double overlap = std::min<double>(s + 1, end) - std::max<double>(s, begin);
      if (overlap > 0) taps[t].push_back({s, static_cast<float>(overlap / scale)});
    }
  }
  return taps;
}

bool has_alpha(PixelLayout layout) { return layout == PixelLayout::gray_alpha || layout == PixelLayout::rgba; }

}  // namespace

std::expected<Image, Error> downscale(const Image& image, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > image.width || height > image.height) {
    return std::unexpected(Error{ErrorKind::unsupported, "downscale target must be within the image size"});
  }
  if (image.pixels.size() != image.row_bytes() * image.height) {
    return std::unexpected(Error{ErrorKind::corrupt, "pixel buffer does not match the image size"});
  }
  const unsigned ch = channel_count(image.layout);
  const bool alpha = has_alpha(image.layout);
  // Alpha is the last channel; this index is used as alpha only when `alpha` is set.
  const unsigned a = ch - 1;
  const auto xs = coverage(image.width, width);
  const auto ys = coverage(image.height, height);

  // Horizontal pass per source row into premultiplied floats, accumulated
  // straight into the target rows it covers.
  std::vector<float> acc(std::size_t{width} * height * ch, 0.0F);
  std::vector<float> row(std::size_t{width} * ch);
  // The vertical table turned around, from source row to target rows, so that each source row is
  // filtered horizontally just once.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> rows_of_source(image.height);
  for (std::uint32_t ty = 0; ty < height; ++ty) {
    for (const Tap& tap : ys[ty]) rows_of_source[tap.source].emplace_back(ty, tap.weight);
  }
  for (std::uint32_t sy = 0; sy < image.height; ++sy) {
    if (rows_of_source[sy].empty()) continue;
    const std::uint8_t* src = image.pixels.data() + std::size_t{sy} * image.row_bytes();
    std::fill(row.begin(), row.end(), 0.0F);
    for (std::uint32_t tx = 0; tx < width; ++tx) {
      float* out = row.data() + std::size_t{tx} * ch;
      for (const Tap& tap : xs[tx]) {
        const std::uint8_t* px = src + std::size_t{tap.source} * ch;
        const float alpha_share = alpha ? static_cast<float>(px[a]) / 255.0F : 1.0F;
        for (unsigned c = 0; c < ch; ++c) {
          const float value = (alpha && c != a) ? static_cast<float>(px[c]) * alpha_share : static_cast<float>(px[c]);
          out[c] += value * tap.weight;
        }
      }
    }
    for (const auto& [ty, weight] : rows_of_source[sy]) {
      float* dst = acc.data() + std::size_t{ty} * width * ch;
      for (std::size_t i = 0; i < row.size(); ++i) dst[i] += row[i] * weight;
    }
  }

  Image out;
  out.width = width;
  out.height = height;
  out.layout = image.layout;
  out.pixels.assign(acc.size(), std::uint8_t{0});
  auto to_byte = [](float v) {
    // Clamping absorbs float sums that drift past 255; halves round up, so 127.5 becomes 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 255.0F)));
  };
  for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
    const float* px = acc.data() + p * ch;
    std::uint8_t* dst = out.pixels.data() + p * ch;
    const float alpha_share = alpha ? px[a] / 255.0F : 1.0F;
    for (unsigned c = 0; c < ch; ++c) {
      if (alpha && c != a) {
        // Zero alpha would mean dividing by zero, and no color survives premultiplication there,
        // so the color becomes 0.
        dst[c] = alpha_share > 0.0F ? to_byte(px[c] / alpha_share) : 0;
      } else {
        dst[c] = to_byte(px[c]);
      }
    }
  }
  return out;
}

}  // namespace tessaron::image
