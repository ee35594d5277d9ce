// The monitor under the pointer read from the X11 root window, converted
// to RGBA whatever the visual's channel layout.

#include "tessaron/platform/x11/screen_capture.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace tessaron::platform::x11 {

namespace {

constexpr std::chrono::seconds kPatience{30};

// How one colour channel sits in a pixel value of the visual.
struct Channel {
  // Example: the mask 0x00ff00 gives shift 8 and bits 8. A zero mask has no lowest set bit to
  // find, so the constructor returns early and `of` answers 0.
  unsigned long mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(unsigned long m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    while (((mask >> (shift + bits)) & 1UL) != 0) ++bits;
  }
  std::uint8_t of(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = (1UL << bits) - 1;
    // Scales the channel to 0..255, rounding to nearest. With 5 bits `top` is 31, so 16 becomes
    // (4080 + 15) / 31 = 132 and 31 becomes 255.
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
  }
};

// Makes GDK calls, so it must run on the main loop's thread. Without a pointer device the position
// stays 0, 0, and the primary monitor is the fallback.
std::expected<DisplayPicture, std::string> take() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return std::unexpected(std::string("Screenshots need an X11 session"));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint px = 0, py = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &px, &py);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, px, py);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return std::unexpected(std::string("No display is connected"));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // GDK's geometry is in logical units and the root window's in device pixels. A 1920x1080 monitor
  // at x 1920 with scale 2 is read as 3840x2160 from x 3840.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  if (area.width <= 0 || area.height <= 0) return std::unexpected(std::string("The display has no area"));

  Display* x = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(x);
  const auto width = static_cast<unsigned>(area.width * scale);
  const auto height = static_cast<unsigned>(area.height * scale);
  // XGetImage raises an X error if, say, the area reaches outside the root window, and GDK's
  // default handling would end the program. Under the trap the failure shows as a null image, so
  // the error code itself can be ignored.
  gdk_x11_display_error_trap_push(display);
  XImage* image = XGetImage(x, root, area.x * scale, area.y * scale, width, height, AllPlanes, ZPixmap);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (image == nullptr) return std::unexpected(std::string("The screen could not be read"));
  // XDestroyImage is a macro.
  const auto destroy = [](XImage* held) { XDestroyImage(held); };
  std::unique_ptr<XImage, decltype(destroy)> owned(image, destroy);

  // The size is in device pixels, while the rectangle keeps the monitor's logical units.
  DisplayPicture picture{width, height, {}, {static_cast<double>(area.x), static_cast<double>(area.y),
                                             static_cast<double>(area.width), static_cast<double>(area.height)}};
  picture.pixels.resize(std::size_t{width} * height * 4);
  const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  // This layout can be copied byte by byte. Anything else goes through XGetPixel, which allows for
  // the image's depth and byte order but costs a call for each pixel.
  const bool common = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                      image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff;
  for (unsigned row = 0; row < height; ++row) {
    // Output rows are packed at four bytes a pixel. Input rows are stepped by `bytes_per_line`,
    // which may include padding.
    std::uint8_t* out = picture.pixels.data() + std::size_t{row} * width * 4;
    if (common) {
      // B, G, R, unused in memory.
      const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t{row} * static_cast<std::size_t>(image->bytes_per_line);
      for (unsigned col = 0; col < width; ++col, in += 4, out += 4) {
        // The pixel 0x112233 lies in memory as 33 22 11 and an unused byte, and leaves as 11 22 33
        // ff.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
      continue;
    }
    for (unsigned col = 0; col < width; ++col, out += 4) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
      out[0] = red.of(pixel);
      out[1] = green.of(pixel);
      out[2] = blue.of(pixel);
      out[3] = 255;
    }
  }
  return picture;
}

}  // namespace

// Asks for no permission: access is granted whenever GDK's default display is an X11 one.
ScreenCapture::Access ScreenCapture::access() {
  return run_on_main(loop_, [] {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display) ? Access::granted : Access::no_service;
  });
}

// Must not be called on the main loop's thread, where the wait would hold up the very task it
// waits for. The task shares the promise, so finishing after the timeout still writes to a live
// object.
std::expected<DisplayPicture, std::string> ScreenCapture::capture_display_under_pointer() {
  using Result = std::expected<DisplayPicture, std::string>;
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  loop_.post([promise] { promise->set_value(take()); });
  if (future.wait_for(kPatience) != std::future_status::ready)
    return std::unexpected(std::string("Screen capture did not finish"));
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("Screen capture did not finish"));
  }
}

}  // namespace tessaron::platform::x11
