#pragma once

// What the X11 session lets the program do, read from the toolkit's default
// display on the main loop: whether the server offers XTEST (synthetic key
// events for the automatic paste), and whether the screen can be read (on
// an X11 display always, with no permission to ask for; a display of
// another kind has no screenshot service).
// Also the session description of get_linux_support. Both need the toolkit
// initialised. No toolkit header here.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::x11 {

class SystemAccess final : public platform::SystemAccess {
 public:
  explicit SystemAccess(platform::MainLoop& loop) : loop_(loop) {}
  bool can_post_events() override;
  std::optional<bool> screen_recording() override;

 private:
  platform::MainLoop& loop_;
};

// Which kind of backend runs each concern of the clipboard road ("wayland",
// "x11", or none), in a session of this kind ("wayland", "x11", "unknown").
struct SessionDescription {
  std::string kind;
  std::optional<std::string> capture, source_app, paste;
  std::optional<std::string> screenshot;  // "wayland" where the compositor copies the screen
  std::optional<std::string> shortcut;    // "portal" where the desktop portal binds it
  bool xtest = false;  // whether the X server offers XTEST
};

// What a Linux session offers the program: {"sessionType", "desktop",
// "globalShortcut", "autoPaste", "capture", "sourceApp", "screenshot"}.
// In a Wayland session the X11 routes reach X11 windows only: the global
// shortcut (unless the desktop portal binds it), an X11 screenshot and an
// X11 paste count as not offered there.
// Main thread only.
nlohmann::ordered_json linux_support(const SessionDescription& session);

}  // namespace tessaron::platform::x11
