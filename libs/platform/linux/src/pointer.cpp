// The pointer position: the default seat's pointer device, asked on the
// main loop.

#include "tessaron/platform/x11/pointer.hpp"

#include <gdk/gdk.h>

namespace tessaron::platform::x11 {

std::optional<PointerPosition> Pointer::position() {
  return run_on_main(loop_, []() -> std::optional<platform::PointerPosition> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (device == nullptr) return std::nullopt;
    gint x = 0, y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    return platform::PointerPosition{x, y};
  });
}

}  // namespace tessaron::platform::x11
