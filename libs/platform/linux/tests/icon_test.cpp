/*
 * Builds window icon values as 32-bit words, a width, a height and then the ARGB pixels for each
 * image, has them turned into a PNG and decodes that again to check its size and first pixel.
 * Values that hold no usable image must give no PNG.
 */
#include <gtest/gtest.h>

#include "tessaron/image/image.hpp"
#include "tessaron/platform/x11/workspace.hpp"

namespace {

using tessaron::platform::x11::icon_png_from_net_wm_icon;

std::vector<std::uint32_t> icon(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
  std::vector<std::uint32_t> v = {w, h};
  // Widening before the multiplication keeps the product from wrapping at 32 bits.
  v.resize(2 + std::size_t{w} * h, argb);
  return v;
}

TEST(NetWmIcon, RenderedTo64) {
  // A 16 x 16 opaque red image and a 128 x 128 blue one: the blue is drawn.
  auto value = icon(16, 16, 0xFFFF0000);
  auto big = icon(128, 128, 0xFF0000FF);
  // The second image starts at word 258, after 2 + 16 * 16 words.
  value.insert(value.end(), big.begin(), big.end());
  auto png = icon_png_from_net_wm_icon(value);
  ASSERT_TRUE(png);
  auto decoded = tessaron::image::decode(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 64U);
  EXPECT_EQ(decoded->height, 64U);
  ASSERT_EQ(decoded->layout, tessaron::image::PixelLayout::rgba);
  // 0xFF0000FF is opaque blue, so the RGBA bytes are 0, 0, 255, 255; the red image would give 255
  // first.
  EXPECT_EQ(decoded->pixels[0], 0);
  EXPECT_EQ(decoded->pixels[2], 255);
  EXPECT_EQ(decoded->pixels[3], 255);

  // Only a small one: stretched up.
  auto small = icon_png_from_net_wm_icon(icon(16, 8, 0x80FF0000));
  ASSERT_TRUE(small);
  auto up = tessaron::image::decode(*small);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->width, 64U);
  EXPECT_EQ(up->height, 64U);
}

TEST(NetWmIcon, Malformed) {
  EXPECT_FALSE(icon_png_from_net_wm_icon(std::vector<std::uint32_t>{}));
  EXPECT_FALSE(icon_png_from_net_wm_icon(std::vector<std::uint32_t>{64, 64, 1, 2, 3}));  // too few pixels
  // Zero width needs no pixels, so a length check alone would accept it.
  EXPECT_FALSE(icon_png_from_net_wm_icon(std::vector<std::uint32_t>{0, 10}));
  EXPECT_FALSE(icon_png_from_net_wm_icon(std::vector<std::uint32_t>{100000, 100000}));
}

}  // namespace
