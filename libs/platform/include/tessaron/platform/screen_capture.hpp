#pragma once

// Pictures of the screen: whether the session lets the program take them,
// and the picture of the display under the pointer. The X11 backend is in
// platform/linux (x11/screen_capture.hpp); an in-memory fake under fake/.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tessaron/platform/desktop.hpp"

namespace tessaron::platform {

// One display as it was grabbed: 8-bit RGBA pixels, rows top to bottom,
// each row exactly width * 4 bytes, colour premultiplied by alpha (a screen
// is opaque, so alpha is 255 throughout); and where the display lies, in
// points of the global top-left-origin space.
struct DisplayPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  OverlayRect bounds;
};

class ScreenCapture {
 public:
  enum class Access {
    granted,     // pictures may be taken
    denied,      // the user has not allowed it (yet)
    no_service,  // the session has no way to take them
  };

  virtual ~ScreenCapture() = default;
  // Whether pictures may be taken now. Any thread.
  virtual Access access() = 0;
  // Asks the system to let the user allow it; does not wait for the answer.
  virtual void request_access() = 0;
  // The display under the pointer at full resolution, or the error text.
  // Blocks the calling thread (never the main one) while the picture is taken.
  virtual std::expected<DisplayPicture, std::string> capture_display_under_pointer() = 0;
};

}  // namespace tessaron::platform
