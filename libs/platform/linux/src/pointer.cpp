// The pointer position (the default seat's pointer device) and the work area
// of the monitor at a point, asked on the main loop.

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

std::optional<OverlayRect> Pointer::work_area_at(PointerPosition point) {
  return run_on_main(loop_, [point]() -> std::optional<platform::OverlayRect> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    // The monitor that holds the point, or the nearest one.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) gdk_monitor_get_geometry(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return platform::OverlayRect{static_cast<double>(area.x), static_cast<double>(area.y),
                                 static_cast<double>(area.width), static_cast<double>(area.height)};
  });
}

}  // namespace tessaron::platform::x11
