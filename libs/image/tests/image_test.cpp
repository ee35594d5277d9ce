/*
 * Tests format detection, decoding, allocation limits, broken input and scaling of the image
 * library. Helpers build a predictable pixel pattern and encode it in memory or through a
 * temporary file with the format libraries, or by hand for BMP and GIF. The tests then pass those
 * bytes to the library and compare the results with the source pixels or with values worked out by
 * hand. Both TIFF helpers use the same per-process temporary path, so within one process they must
 * run one after the other.
 */
#include <gtest/gtest.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tessaron/image/image.hpp"

namespace img = tessaron::image;

namespace {

// Each sample depends on column, row and channel, so swapped axes or channels show up in
// comparisons. Sums wrap at 256: x 4, y 2, channel 3 gives 160 + 14 + 150 = 324, stored as 68.
img::Image gradient(std::uint32_t w, std::uint32_t h, img::PixelLayout layout) {
  img::Image image{w, h, layout, {}};
  const unsigned ch = img::channel_count(layout);
  image.pixels.resize(std::size_t{w} * h * ch);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (unsigned c = 0; c < ch; ++c) {
        image.pixels[(std::size_t{y} * w + x) * ch + c] = static_cast<std::uint8_t>((x * 40 + y * 7 + c * 50) & 0xFF);
      }
    }
  }
  return image;
}

// Expects tightly packed RGB, as the pitch of 0 tells TurboJPEG. Quality 95 without chroma
// subsampling keeps the loss small enough for the per-sample tolerance in the decode test.
std::string jpeg_of(const img::Image& rgb) {
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(h, rgb.pixels.data(), static_cast<int>(rgb.width), 0, static_cast<int>(rgb.height), TJPF_RGB, &out,
                        &size, TJSAMP_444, 95, 0),
            0);
  std::string bytes(reinterpret_cast<char*>(out), size);
  // TurboJPEG allocated this buffer because `out` started null, so it must be released with
  // tjFree, and only after the copy above.
  tjFree(out);
  tjDestroy(h);
  return bytes;
}

// Lossless WebP may still discard the color beneath fully transparent pixels by default. Exact
// comparison works for the 5x3 gradient because its alpha runs from 14 to 244 and never reaches 0.
std::string webp_of(const img::Image& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.pixels.data(), static_cast<int>(rgba.width),
                                                  static_cast<int>(rgba.height), static_cast<int>(rgba.row_bytes()), &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

std::string tiff_of(const img::Image& rgb) {
  // The process id keeps test processes running in parallel from overwriting each other's file.
  // The file is removed before returning, so the next call can reuse the name.
  const auto path = std::filesystem::temp_directory_path() / ("tessaron-image-test-" + std::to_string(::getpid()) + ".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rgb.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rgb.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rgb.height);
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    auto* row = const_cast<std::uint8_t*>(rgb.pixels.data() + y * rgb.row_bytes());
    TIFFWriteScanline(tif, row, y, 0);
  }
  // Closing flushes the data and writes the image directory, so it has to come before the file is
  // read back.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(path);
  return ss.str();
}

// How a TIFF with alpha lays out its samples.
struct TiffAlpha {
  std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // the meaning of the alpha sample
  // Bits per sample, 8 or 16: the writer stores either one byte or a two-byte value.
  std::uint16_t bits = 8;
  bool gray = false;                // one gray sample (the red one) instead of RGB
  std::uint32_t rows_per_strip = 0;  // 0: the whole image in one strip
  // Not to be combined with `planes`, since tiles are written with all samples interleaved;
  // `rows_per_strip` is ignored for them.
  bool tiled = false;                // 16 x 16 tiles
  bool planes = false;               // each sample in a plane of its own
};

// A TIFF whose stored samples are `rgba` (8-bit values; 16-bit files store
// each value times 257), as `layout` says.
std::string tiff_with_alpha(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                            const TiffAlpha& layout) {
  const auto path = std::filesystem::temp_directory_path() / ("tessaron-image-test-" + std::to_string(::getpid()) + ".tif");
  const std::uint16_t samples = layout.gray ? 2 : 4;
  // Bytes per sample, used to size the row and tile buffers.
  const std::size_t depth = layout.bits / 8U;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  std::uint16_t extra[] = {layout.extra};
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  // The stored value of sample `s` (0 = red or gray, last = alpha) at (x, y).
  auto put = [&](std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t x, std::uint32_t y, std::uint16_t s) {
    const std::size_t pixel = std::size_t{y} * width + x;
    // `rgba` has four values per pixel whatever the file layout, so the last stored sample is
    // mapped to index 3. In a gray file sample 0 reads red and sample 1 reads alpha; green and
    // blue are skipped.
    const std::uint8_t v = rgba[pixel * 4 + (s == samples - 1 ? 3 : s)];
    if (depth == 1) {
      out[at] = v;
    } else {
      // Multiplying by 257 spreads 0..255 evenly over 0..65535: 40 becomes 10280 and 255 becomes
      // 65535. `at` counts samples, not bytes, hence the doubling below. The value is copied in
      // native byte order, which libtiff expects from its caller.
      const auto wide = static_cast<std::uint16_t>(v * 257);
      std::memcpy(&out[at * 2], &wide, 2);
    }
  };
  if (layout.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16U);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16U);
    for (std::uint32_t ty = 0; ty < height; ty += 16) {
      for (std::uint32_t tx = 0; tx < width; tx += 16) {
        // A tile is always written at its full 16 x 16 size, even at the image edge. Positions
        // outside the image stay zero: a 3x2 image fills just three pixels in each of the first
        // two rows.
        std::vector<std::uint8_t> tile(16 * 16 * samples * depth);
        for (std::uint32_t y = ty; y < std::min(height, ty + 16); ++y)
          for (std::uint32_t x = tx; x < std::min(width, tx + 16); ++x)
            for (std::uint16_t s = 0; s < samples; ++s) put(tile, ((y - ty) * 16 + (x - tx)) * samples + s, x, y, s);
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip == 0 ? height : layout.rows_per_strip);
    // Interleaved data needs a single pass with plane 0; separate planes need one full pass over
    // the rows per sample.
    for (std::uint16_t plane = 0; plane < (layout.planes ? samples : 1); ++plane) {
      for (std::uint32_t y = 0; y < height; ++y) {
        // Sized for interleaved samples. With separate planes only the first `width` samples are
        // filled, which is all that one scanline of a plane holds.
        std::vector<std::uint8_t> row(std::size_t{width} * samples * depth);
        for (std::uint32_t x = 0; x < width; ++x) {
          if (layout.planes) {
            put(row, x, x, y, plane);
          } else {
            for (std::uint16_t s = 0; s < samples; ++s) put(row, std::size_t{x} * samples + s, x, y, s);
          }
        }
        TIFFWriteScanline(tif, row.data(), y, plane);
      }
    }
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(path);
  return ss.str();
}

// A 24-bit BMP, rows bottom-up and padded to four bytes.
std::string bmp_of(const img::Image& rgb) {
  // Rounds the row length up to a multiple of four: width 5 needs 15 bytes and gets 16, width 3
  // needs 9 and gets 12.
  const std::uint32_t stride = (rgb.width * 3 + 3) & ~3U;
  // 54 is the 14-byte file header plus the 40-byte info header, and also the offset of the pixels.
  // A 5x3 image takes 54 + 16 * 3 = 102 bytes.
  const std::uint32_t size = 54 + stride * rgb.height;
  std::string b(size, '\0');
  // BMP header fields are little-endian, so the lowest byte goes first.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, rgb.width);
  // A positive height declares the rows as bottom-up, matching the order written below.
  put32(22, rgb.height);
  b[26] = 1;
  b[28] = 24;
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* px = rgb.pixels.data() + (std::size_t{y} * rgb.width + x) * 3;
      // Row 0 of the image lands in the last stored row. Samples are stored blue, green, red, so
      // the channels are reversed as well.
      const std::size_t at = 54 + std::size_t{rgb.height - 1 - y} * stride + std::size_t{x} * 3;
      b[at] = static_cast<char>(px[2]);
      b[at + 1] = static_cast<char>(px[1]);
      b[at + 2] = static_cast<char>(px[0]);
    }
  }
  return b;
}

// A 2x1 GIF: one red and one blue pixel.
const std::string kGif2x1 = std::string(
    "GIF89a\x02\x00\x01\x00\x80\x00\x00"
    "\xFF\x00\x00\x00\x00\xFF"
    "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00"
    "\x02\x02\x44\x0A\x00\x3B",
    35);

// A PNG whose header claims width x height (CRC fixed up); no pixel data.
std::string png_header_claiming(std::uint32_t width, std::uint32_t height) {
  // Starting from a real 1x1 file gives a valid signature and chunk structure, so just the
  // dimensions and their checksum need patching.
  std::string png = img::encode_png(gradient(1, 1, img::PixelLayout::rgb)).value();
  // PNG integers are big-endian, unlike those in the BMP helper.
  auto put_be = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put_be(16, width);
  put_be(20, height);
  // The header chunk's checksum covers its 4-byte type and 13 data bytes, 17 in all from offset
  // 12, and is stored right after them at 29. It must be computed after both dimensions are
  // patched, or the header would be rejected as damaged instead of being read.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  put_be(29, static_cast<std::uint32_t>(crc));
  return png;
}

}  // namespace

// The text starting with "BM" is long enough to reach the info header check: its bytes 14 and 15
// are 'p' and a space, giving 0x2070, which is no known header size. The empty string checks that
// short input is handled without reading past its end.
TEST(ImageFormat, DetectsFromLeadingBytes) {
  const auto rgb = gradient(3, 2, img::PixelLayout::rgb);
  struct Case {
    std::string data;
    std::optional<img::Format> expected;
  } cases[] = {
      {img::encode_png(rgb).value(), img::Format::png},
      {jpeg_of(rgb), img::Format::jpeg},
      {kGif2x1, img::Format::gif},
      {tiff_of(rgb), img::Format::tiff},
      {bmp_of(rgb), img::Format::bmp},
      {webp_of(gradient(3, 2, img::PixelLayout::rgba)), img::Format::webp},
      {"BM not a bitmap at all", std::nullopt},
      {"<svg xmlns=...>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(img::detect_format(c.data), c.expected) << c.data.substr(0, 8);
}

// Dimensions are read separately before decoding, so the header-only path and the full decoder are
// both held to 5x3 for each format listed.
TEST(ImageDecode, EveryFormatDecodesToItsPixels) {
  const auto rgb = gradient(5, 3, img::PixelLayout::rgb);
  const auto rgba = gradient(5, 3, img::PixelLayout::rgba);
  struct Case {
    const char* name;
    std::string data;
    const img::Image* expected;
    bool exact;
  } cases[] = {
      {"png", img::encode_png(rgb).value(), &rgb, true},
      {"png rgba", img::encode_png(rgba).value(), &rgba, true},
      {"tiff", tiff_of(rgb), &rgb, true},
      {"bmp", bmp_of(rgb), &rgb, true},
      {"webp lossless", webp_of(rgba), &rgba, true},
      {"jpeg", jpeg_of(rgb), &rgb, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dims = img::read_dimensions(c.data);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->width, 5U);
    EXPECT_EQ(dims->height, 3U);
    auto decoded = img::decode(c.data);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->layout, c.expected->layout);
    // Must be an ASSERT: the loop below indexes both buffers by the decoded size.
    ASSERT_EQ(decoded->pixels.size(), c.expected->pixels.size());
    if (c.exact) {
      EXPECT_EQ(decoded->pixels, c.expected->pixels);
    } else {
      for (std::size_t i = 0; i < decoded->pixels.size(); ++i) {
        // JPEG is lossy, so each sample may differ by up to 12 instead of matching exactly.
        EXPECT_NEAR(decoded->pixels[i], c.expected->pixels[i], 12) << i;
      }
    }
  }
}

TEST(ImageDecode, TiffAlphaComesOutStraight) {
  // Six pixels: what the picture holds with straight alpha, what a file with
  // associated alpha stores for it (color premultiplied, rounded), and the
  // straight pixel that stored one stands for (un-premultiplied, rounded).
  struct Pixel {
    std::array<std::uint8_t, 4> straight, associated, from_associated;
  };
  // First pixel traced: 80 * 40 / 255 = 12.5 is stored as 13, and 13 * 255 / 40 = 82.9 comes back
  // as 83, not 80. Low alpha loses the most; with alpha 255 the values pass unchanged, and with
  // alpha 0 the color is 0 throughout.
  const Pixel pixels[] = {
      {{80, 7, 241, 40}, {13, 1, 38, 40}, {83, 6, 242, 40}},
      {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {{0, 255, 0, 128}, {0, 128, 0, 128}, {0, 255, 0, 128}},
      {{200, 100, 50, 254}, {199, 100, 50, 254}, {200, 100, 50, 254}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{12, 34, 56, 200}, {9, 27, 44, 200}, {11, 34, 56, 200}},
  };
  // The member pointer picks which of the three columns is flattened into one RGBA buffer.
  auto picture = [&](std::array<std::uint8_t, 4> Pixel::*which) {
    std::vector<std::uint8_t> out;
    for (const Pixel& p : pixels) out.insert(out.end(), (p.*which).begin(), (p.*which).end());
    return out;
  };
  // Gray files keep the red sample and alpha.
  auto gray = [](const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 3]});
    return out;
  };
  const auto straight = picture(&Pixel::straight);
  const auto associated = picture(&Pixel::associated);
  const auto from_associated = picture(&Pixel::from_associated);
  struct Case {
    const char* name;
    TiffAlpha layout;
    // Points at the vectors above, which must outlive the cases.
    const std::vector<std::uint8_t>* stored;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"unassociated", {}, &straight, straight},
      {"unassociated, a strip per row", {.rows_per_strip = 1}, &straight, straight},
      {"unassociated, tiled", {.tiled = true}, &straight, straight},
      {"unassociated, 16-bit", {.bits = 16}, &straight, straight},
      {"unassociated gray", {.gray = true}, &straight, gray(straight)},
      {"associated", {.extra = EXTRASAMPLE_ASSOCALPHA}, &associated, from_associated},
      {"associated, tiled", {.extra = EXTRASAMPLE_ASSOCALPHA, .tiled = true}, &associated, from_associated},
      {"associated, 16-bit", {.extra = EXTRASAMPLE_ASSOCALPHA, .bits = 16}, &associated, from_associated},
      {"associated gray", {.extra = EXTRASAMPLE_ASSOCALPHA, .gray = true}, &associated, gray(from_associated)},
      // Samples in planes of their own go through libtiff's RGBA reader,
      // which premultiplies unassociated alpha (with the same rounding) first.
      {"associated, planes", {.extra = EXTRASAMPLE_ASSOCALPHA, .planes = true}, &associated, from_associated},
      {"unassociated, planes", {.planes = true}, &straight, from_associated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The six pixels are laid out as 3x2, so there is a second row to expose mistakes in strip,
    // tile or row offsets.
    auto decoded = img::decode(tiff_with_alpha(3, 2, *c.stored, c.layout));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->layout, c.layout.gray ? img::PixelLayout::gray_alpha : img::PixelLayout::rgba);
    // As numbers, so that a failure reads as pixel values.
    EXPECT_EQ(std::vector<int>(decoded->pixels.begin(), decoded->pixels.end()),
              std::vector<int>(c.expected.begin(), c.expected.end()));
  }
}

// The GIF declares no transparent color, so both pixels must come out with alpha 255.
TEST(ImageDecode, GifFirstFrame) {
  auto decoded = img::decode(kGif2x1);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 2U);
  EXPECT_EQ(decoded->layout, img::PixelLayout::rgba);
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(ImageDecode, RefusesPastTheAllocationLimitBeforeReadingPixels) {
  // The header claims 60000 x 60000 but no pixel data follows: only a
  // decoder that allocates first would get further than the header.
  const std::string huge = png_header_claiming(60000, 60000);
  auto dims = img::read_dimensions(huge);
  ASSERT_TRUE(dims) << dims.error().message;
  EXPECT_EQ(dims->pixels(), 3'600'000'000ULL);
  // Even at one byte per pixel, 3.6 billion pixels exceed this limit of 536,870,912 bytes.
  auto decoded = img::decode(huge, {.max_alloc = 536'870'912});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, img::ErrorKind::too_large);

  const auto small = img::encode_png(gradient(10, 10, img::PixelLayout::rgba)).value();
  // 10 x 10 pixels of four channels decode to exactly 400 bytes. One byte less must be refused and
  // exactly 400 accepted, which pins the limit as inclusive.
  EXPECT_EQ(img::decode(small, {.max_alloc = 399}).error().kind, img::ErrorKind::too_large);
  EXPECT_TRUE(img::decode(small, {.max_alloc = 400}));
}

TEST(ImageDecode, BrokenDataIsAnErrorNotACrash) {
  const std::string png = img::encode_png(gradient(20, 20, img::PixelLayout::rgb)).value();
  const std::string jpeg = jpeg_of(gradient(20, 20, img::PixelLayout::rgb));
  // TIFFs with alpha whose compressed samples (right after the 8-byte
  // header) are garbage.
  auto garbled = [](const TiffAlpha& layout) {
    std::string tiff = tiff_with_alpha(20, 20, gradient(20, 20, img::PixelLayout::rgba).pixels, layout);
    // Bytes 0 to 7 stay intact, so the data is still recognized as TIFF and the failure has to
    // come from further in.
    for (std::size_t i = 8; i < 40; ++i) tiff[i] = static_cast<char>(0xA5 ^ i);
    return tiff;
  };
  // Covers files cut off at different depths, compressed samples that are garbage, and data with
  // no known signature. The GIF is cut one byte into its color table, after 6 bytes of signature
  // and 7 of screen descriptor. The WebP string needs its explicit length because it contains zero
  // bytes.
  for (const std::string& data : {png.substr(0, png.size() / 2), jpeg.substr(0, 30), tiff_of(gradient(2, 2, img::PixelLayout::rgb)).substr(0, 12),
                                  garbled({}), garbled({.tiled = true}), garbled({.extra = EXTRASAMPLE_ASSOCALPHA, .bits = 16}),
                                  std::string("RIFF\0\0\0\0WEBPVP8 ", 16), kGif2x1.substr(0, 14), std::string("junk")}) {
    EXPECT_FALSE(img::decode(data)) << data.size();
  }
}

TEST(ImageScale, AveragesCoveredPixels) {
  // 4x2 gray: each 2x2 block averages to one pixel.
  img::Image gray{4, 2, img::PixelLayout::gray, {0, 100, 200, 200, 100, 200, 0, 100}};
  auto half = img::downscale(gray, 2, 1);
  // Left block: (0 + 100 + 100 + 200) / 4 = 100. Right block: (200 + 200 + 0 + 100) / 4 = 125.
  ASSERT_TRUE(half);
  EXPECT_EQ(half->pixels, (std::vector<std::uint8_t>{100, 125}));

  // 3 -> 2 columns: the middle source pixel is split between both targets.
  img::Image line{3, 1, img::PixelLayout::gray, {0, 90, 180}};
  // Each target covers 1.5 source pixels: (0 + 90 * 0.5) / 1.5 = 30 and (90 * 0.5 + 180) / 1.5 =
  // 150.
  EXPECT_EQ(img::downscale(line, 2, 1)->pixels, (std::vector<std::uint8_t>{30, 150}));

  // A fully transparent pixel does not pull its opaque neighbour's color down.
  img::Image rgba{2, 1, img::PixelLayout::rgba, {255, 0, 0, 255, 0, 0, 0, 0}};
  // Alpha averages to 127.5 and rounds to 128. Premultiplied red also averages to 127.5, and
  // dividing by the unrounded alpha share of 0.5 restores 255.
  EXPECT_EQ(img::downscale(rgba, 1, 1)->pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));

  // A target wider than the source and a target of zero width are both refused; downscale() never
  // enlarges.
  EXPECT_FALSE(img::downscale(gray, 5, 1));
  EXPECT_FALSE(img::downscale(gray, 0, 1));
}

// Width is the tighter bound for 4000x2000, giving 2000 * 1000 / 4000 = 500 rows. For 100x4000 the
// height is tighter, and 100 * 64 / 4000 = 1.6 truncates to 1. A 10x10 source already fits and
// keeps its size, because the bounds are first capped at the source dimensions.
TEST(ImageScale, FitWithinKeepsAspect) {
  EXPECT_EQ(img::fit_within({4000, 2000}, 1000, 1000).width, 1000U);
  EXPECT_EQ(img::fit_within({4000, 2000}, 1000, 1000).height, 500U);
  EXPECT_EQ(img::fit_within({100, 4000}, 64, 64).width, 1U);
  EXPECT_EQ(img::fit_within({100, 4000}, 64, 64).height, 64U);
  EXPECT_EQ(img::fit_within({10, 10}, 64, 64).width, 10U);
}
