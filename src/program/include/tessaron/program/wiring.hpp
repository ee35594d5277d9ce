#pragma once

// How the program is put together: the desktop backends every subsystem
// reaches the system through, and the one order in which the subsystems are
// installed on the core. The program and tessaron-invoke both start through
// here, so they cannot drift apart.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tessaron/app/core.hpp"
#include "tessaron/desktop/desktop.hpp"
#include "tessaron/clipboard_monitor/install.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/platform/keystrokes.hpp"
#include "tessaron/platform/pasteboard.hpp"
#include "tessaron/platform/screen_capture.hpp"
#include "tessaron/platform/vault.hpp"
#include "tessaron/platform/workspace.hpp"
#include "tessaron/extension_bridge/install.hpp"

namespace tessaron::program {

// The pasteboard, the application in front and the paste chord.
struct ClipboardBackends {
  std::shared_ptr<platform::Pasteboard> pasteboard;
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<platform::Keystrokes> keystrokes;
};

// Caps the allocator's per-thread memory pools (unless MALLOC_ARENA_MAX says
// otherwise): each reserves 64 MiB of address space, and with one per busy
// thread a burst of commands would take gigabytes of it, so that a process
// under an address-space limit fails small allocations. Call first in main.
void limit_memory_arenas();

// The X11 backends of $DISPLAY, each on a connection of its own; the error is
// the first backend's that failed to open.
std::expected<ClipboardBackends, std::string> open_x11_backends();

// The backends for the desktop session, and which kind of backend runs each
// concern: "wayland", "x11", or none (no application is seen in front, no
// key can be posted). With WAYLAND_DISPLAY set each concern goes through
// the compositor's protocol where it offers one (data-control, foreign-
// toplevel management, the virtual keyboard), else through the X display
// when there is one (XWayland: X11 windows only). Screenshots likewise: by
// the compositor's screencopy protocol where offered (`screen`), else the
// desktop's own X11 backend. The error says why there is no clipboard to
// follow.
struct SessionBackends {
  std::string kind;  // the session: "wayland", "x11" or "unknown"
  ClipboardBackends backends;
  std::optional<std::string> capture, source_app, paste;
  std::shared_ptr<platform::ScreenCapture> screen;  // none: the desktop's
  std::optional<std::string> screenshot;           // "wayland" with `screen`
};
std::expected<SessionBackends, std::string> open_session_backends();

// What installing leaves running: keep it while the core runs, and stop the
// capture, the bridge and the secret store's calls before the core goes.
struct Installed {
  std::shared_ptr<clipboard_monitor::Installation> capture;
  std::shared_ptr<extension_bridge::Installation> bridge;
  std::shared_ptr<credentials::Installation> credentials;

  void stop() {
    if (bridge) bridge->stop();
    if (capture) capture->stop();
    if (credentials) credentials->stop();
  }
};

// Installs the items service, clipboard capture, replay with the automatic
// paste, the panel on the desktop, screenshots, drags and saves out of the
// panel, the asset commands, the browser-extension bridge (on the shipped
// port and extension origin unless told otherwise), the session token on
// `keyring` and the sign-in listener, in that order. The set-up steps land at
// their fixed places whatever the order; the order fixes which commands and
// managed state exist first.
Installed install_subsystems(app::Core& core, const ClipboardBackends& clipboard,
                             std::shared_ptr<desktop::Services> desktop,
                             std::shared_ptr<platform::Keyring> keyring,
                             extension_bridge::Settings bridge = extension_bridge::shipped_settings());

}  // namespace tessaron::program
