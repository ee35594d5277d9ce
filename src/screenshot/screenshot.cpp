// The capture itself: the grabbed display kept under the pixel budget, its
// PNG staged for the interface, the crop of a rectangle of it, and the
// removal of a staged file.

#include "tessaron/screenshot/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/files/links.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/text/random_id.hpp"

namespace tessaron::screenshot {

namespace fs = std::filesystem;

namespace {

// The screenshot and every crop are handed to the interface at once.
constexpr image::EncodeOptions kEncoding{.fast = true};

// Takes the pixels by value: a caller that is done with them moves them in, one that still needs
// them passes a copy. The sizes fit in 32 bits because both callers got them from 32-bit values.
std::expected<std::string, std::string> encode(std::vector<std::uint8_t> pixels, std::size_t width,
                                               std::size_t height) {
  image::Image picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), image::PixelLayout::rgba,
                       std::move(pixels)};
  auto png = image::encode_png(picture, kEncoding);
  if (!png) return std::unexpected(png.error().message);
  return std::move(*png);
}

}  // namespace

// Scaling both sides by the square root of the ratio brings the area down to the budget and keeps
// the proportions: 16000 x 4000 is 64,000,000 pixels, f is sqrt(0.25) = 0.5, and the picture is
// kept at 8000 x 2000.
std::pair<std::uint32_t, std::uint32_t> kept_size(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0 and pass as within the
  // budget.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels <= kPixelBudget) return {width, height};
  const double f = std::sqrt(static_cast<double>(kPixelBudget) / static_cast<double>(pixels));
  const auto scaled = [f](std::uint32_t side) {
    // A side of 1 scaled by 0.5 would round down to 0, and a picture needs at least one pixel each
    // way.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(f * static_cast<double>(side))));
  };
  return {scaled(width), scaled(height)};
}

std::expected<KeptPixels, std::string> render(platform::DisplayPicture picture) {
  const std::size_t row = std::size_t{picture.width} * 4;
  // The buffer must be exactly four bytes a pixel with no padding at the row ends, since crop_png
  // later finds its rows by that arithmetic.
  if (picture.width == 0 || picture.height == 0 || picture.pixels.size() != row * picture.height)
    return std::unexpected(std::string("Could not create the screenshot buffer"));
  const auto [width, height] = kept_size(picture.width, picture.height);
  // Within the budget the buffer is moved on as it is, without copying a pixel.
  if (width == picture.width && height == picture.height)
    return KeptPixels{std::move(picture.pixels), width, height};
  // Scaling needs a second large buffer; running out of memory there becomes an ordinary error
  // answer and does not leave the function as an exception.
  try {
    // A screen is opaque: its premultiplied colour is its straight colour.
    image::Image full{picture.width, picture.height, image::PixelLayout::rgba, std::move(picture.pixels)};
    auto scaled = image::downscale(full, width, height);
    if (!scaled) return std::unexpected(std::string("Could not create the screenshot buffer"));
    return KeptPixels{std::move(scaled->pixels), width, height};
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Could not create the screenshot buffer"));
  }
}

std::expected<Capture, std::string> capture_display_png(const fs::path& staging, platform::ScreenCapture& screen) {
  auto grabbed = screen.capture_display_under_pointer();
  if (!grabbed) return std::unexpected(grabbed.error());
  // Read before `grabbed` is moved into render.
  const platform::OverlayRect bounds = grabbed->bounds;
  auto kept = render(std::move(*grabbed));
  if (!kept) return std::unexpected(kept.error());

  // The pixels are copied here, not moved, because the same picture goes back in the Capture for
  // later crops.
  auto png = encode(kept->pixels, kept->width, kept->height);
  if (!png) return std::unexpected(fmt::format("Could not encode the screenshot: {}", png.error()));

  const fs::path path = staging / fmt::format("screenshot-{}.png", text::random_id());
  const auto stage_failure = [](int error) {
    return std::unexpected(fmt::format("Could not stage the screenshot: {}", std::strerror(error)));
  };
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so no existing file is
  // overwritten. O_CLOEXEC keeps the descriptor out of programs started by exec.
  files::Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.is_open()) return stage_failure(errno);
  // A half-written PNG is not left behind: the file is closed and deleted, and the error reported
  // is that of the write, whatever the removal gives.
  if (auto written = files::write_all(out.get(), *png); !written) {
    out.close();
    std::error_code ignored;
    fs::remove(path, ignored);
    return stage_failure(written.error().value());
  }
  // Closing can be the first place a failed write is reported, so it counts as a failure to stage.
  // errno is saved first because the removal may change it.
  if (out.close() != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove(path, ignored);
    return stage_failure(error);
  }
  return Capture{path, std::move(*kept), bounds};
}

// A rectangle may touch the right and bottom edges: in a picture 1000 wide, sx 10 with width 990
// ends at 1000 and fits, while width 991 ends at 1001 and is refused.
std::expected<void, std::string> check_crop(std::size_t image_width, std::size_t image_height, std::uint32_t sx,
                                            std::uint32_t sy, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(fmt::format("The crop {},{} {}x{} is empty", sx, sy, width, height));
  // In 64 bits, so that no sum of two 32-bit values wraps.
  if (std::uint64_t{sx} + width > image_width || std::uint64_t{sy} + height > image_height)
    return std::unexpected(fmt::format("The crop {},{} {}x{} does not lie inside the {}x{} screenshot", sx, sy, width,
                                       height, image_width, image_height));
  return {};
}

std::expected<std::string, std::string> crop_png(const KeptPixels& image, std::uint32_t sx, std::uint32_t sy,
                                                 std::uint32_t width, std::uint32_t height) {
  const std::size_t wi = image.width;
  const std::size_t hi = image.height;
  // Comes first because the next test divides by the width.
  if (wi == 0 || hi == 0) return std::unexpected(std::string("The screenshot is empty"));
  // The division runs first, so that the product is computed only for sizes the buffer really has
  // and cannot wrap. The product then catches leftover bytes: for 2 x 2 pixels, 18 bytes pass the
  // division (18 / 4 / 2 = 2) but are not 16.
  if (image.pixels.size() / 4 / wi != hi || image.pixels.size() != wi * hi * 4)
    return std::unexpected(std::string("The screenshot pixels are incomplete"));
  // Checked here too, whatever the caller did: the row copies below have no bounds test of their
  // own.
  if (auto fits = check_crop(wi, hi, sx, sy, width, height); !fits) return std::unexpected(std::move(fits.error()));
  const std::size_t x0 = sx;
  const std::size_t y0 = sy;
  const std::size_t w = width;
  const std::size_t h = height;
  // The rectangle lies inside the picture, so this size is at most that of the picture's own
  // buffer.
  std::vector<std::uint8_t> out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    // Skips whole rows of the picture, then the pixels left of the crop: with a width of 1000, x0
    // = 10 and row 2, the copy starts at byte (2 * 1000 + 10) * 4 = 8040. The output rows are
    // packed at w * 4 bytes.
    const auto* from = image.pixels.data() + ((y0 + y) * wi + x0) * 4;
    std::copy(from, from + w * 4, out.begin() + static_cast<std::ptrdiff_t>(y * w * 4));
  }
  auto png = encode(std::move(out), w, h);
  if (!png) return std::unexpected(fmt::format("Could not encode the crop: {}", png.error()));
  return std::move(*png);
}

void remove_staged(const fs::path& path) {
  // With an error code the removal reports a file system failure without throwing, so a caller in
  // the middle of its own clean-up goes on.
  std::error_code error;
  fs::remove(path, error);
  // The interface may have moved the file into the history already.
  if (!error || error == std::errc::no_such_file_or_directory) return;
  platform::log::logger("tessaron::screenshot")
      ->warn("Could not remove the staged screenshot \"{}\": {}", path.string(), error.message());
}

}  // namespace tessaron::screenshot
