#pragma once

// Pictures of the screen on X11: the monitor under the pointer (GDK's
// monitors, with their scale factor), read from the root window. An X11
// session needs no permission; a display of another kind (a Wayland-only
// session) has no screenshot service. The picture is taken on the main
// loop. Needs the toolkit initialised. No toolkit header here.

#include "tessaron/platform/main_loop.hpp"
#include "tessaron/platform/screen_capture.hpp"

namespace tessaron::platform::x11 {

class ScreenCapture final : public platform::ScreenCapture {
 public:
  explicit ScreenCapture(platform::MainLoop& loop) : loop_(loop) {}
  Access access() override;
  void request_access() override {}
  // "Screen capture did not finish" when the main loop does not take the
  // picture within 30 seconds.
  std::expected<DisplayPicture, std::string> capture_display_under_pointer() override;

 private:
  platform::MainLoop& loop_;
};

}  // namespace tessaron::platform::x11
