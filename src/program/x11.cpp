// Opening the X11 backends of the clipboard road.

#include "tessaron/platform/x11/keystrokes.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/platform/x11/workspace.hpp"
#include "tessaron/program/wiring.hpp"

namespace tessaron::program {

// Opens the pasteboard, the workspace and the keystrokes in turn and hands all three over
// together. The first failure returns its own error text, and the backends opened before it are
// released as their locals go out of scope.
std::expected<ClipboardBackends, std::string> open_x11_backends() {
  auto pasteboard = platform::x11::Pasteboard::open();
  if (!pasteboard) return std::unexpected(pasteboard.error());
  auto workspace = platform::x11::Workspace::open();
  if (!workspace) return std::unexpected(workspace.error());
  auto keystrokes = platform::x11::Keystrokes::open();
  if (!keystrokes) return std::unexpected(keystrokes.error());
  return ClipboardBackends{std::move(*pasteboard), std::move(*workspace), std::move(*keystrokes)};
}

}  // namespace tessaron::program
