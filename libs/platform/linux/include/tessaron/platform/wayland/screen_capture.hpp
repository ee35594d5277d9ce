#pragma once

// Pictures of the screen on a Wayland compositor that offers the wlroots
// screencopy protocol (zwlr_screencopy_manager_v1: sway, Hyprland, labwc):
// an output copied into a shared-memory buffer of this program's own. A
// Wayland client is not told where the pointer is while it is over another
// program's window, so the output taken is the first one the compositor
// lists. Each picture is taken on a connection of its own, on the calling
// thread; no toolkit.

#include <expected>
#include <memory>
#include <string>

#include "tessaron/platform/screen_capture.hpp"

namespace tessaron::platform::wayland {

class ScreenCapture final : public platform::ScreenCapture {
 public:
  // The error says why not, naming a compositor that lacks the protocol.
  static std::expected<std::unique_ptr<ScreenCapture>, std::string> open(const char* display_name = nullptr);

  // The compositor asks no permission of its own.
  Access access() override { return Access::granted; }
  void request_access() override {}
  // "Screen capture did not finish" when the compositor does not copy the
  // output within 30 seconds.
  std::expected<DisplayPicture, std::string> capture_display_under_pointer() override;

 private:
  explicit ScreenCapture(std::string display_name, bool named) : display_name_(std::move(display_name)), named_(named) {}
  std::string display_name_;
  bool named_ = false;
};

}  // namespace tessaron::platform::wayland
