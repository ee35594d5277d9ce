// What the session allows: XTEST on the toolkit's X display, reading the
// screen, and the session description (its type and desktop from the
// environment, whether the display is an X11 one).

#include "tessaron/platform/x11/access.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace tessaron::platform::x11 {

bool SystemAccess::can_post_events() {
  return run_on_main(loop_, [] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(gdk_x11_display_get_xdisplay(display), "XTEST", &opcode, &event, &error) != 0;
  });
}

std::optional<bool> SystemAccess::screen_recording() {
  return run_on_main(loop_, []() -> std::optional<bool> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    return true;
  });
}

nlohmann::ordered_json linux_support(const SessionDescription& session) {
  auto env = [](const char* name) -> nlohmann::ordered_json {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) return nullptr;
    return value;
  };
  nlohmann::ordered_json kind = session.kind;
  if (session.kind == "unknown" && !env("XDG_SESSION_TYPE").is_null()) kind = env("XDG_SESSION_TYPE");
  const bool x11_session = session.kind == "x11" && GDK_IS_X11_DISPLAY(gdk_display_get_default());
  const bool paste = session.paste == "wayland" || (session.paste == "x11" && x11_session && session.xtest);
  auto kind_of = [](const std::optional<std::string>& backend) -> nlohmann::ordered_json {
    if (!backend) return nullptr;
    return *backend;
  };
  return {{"sessionType", kind},
          {"desktop", env("XDG_CURRENT_DESKTOP")},
          {"globalShortcut", x11_session || session.shortcut == "portal"},
          {"autoPaste", paste},
          {"capture", kind_of(session.capture)},
          {"sourceApp", session.source_app == "wayland" || (session.source_app == "x11" && x11_session)},
          {"screenshot", x11_session || session.screenshot == "wayland"}};
}

}  // namespace tessaron::platform::x11
