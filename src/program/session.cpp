// Opening the backends of the clipboard road and of screenshots for the
// desktop session: on a Wayland compositor each concern through its Wayland
// protocol where the compositor offers it, else through X11 (XWayland, or an
// X11 session).

#include <cstdlib>
#include <utility>

#include "tessaron/build_config.hpp"
#include "tessaron/platform/x11/keystrokes.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/platform/x11/workspace.hpp"
#include "tessaron/program/wiring.hpp"
#if defined(TESSARON_HAVE_WAYLAND)
#include "tessaron/platform/wayland/keystrokes.hpp"
#include "tessaron/platform/wayland/pasteboard.hpp"
#include "tessaron/platform/wayland/screen_capture.hpp"
#include "tessaron/platform/wayland/workspace.hpp"
#endif

namespace tessaron::program {

namespace {

// No application is ever seen in front.
class NoWorkspace final : public platform::Workspace {
 public:
  std::optional<platform::FrontmostApp> frontmost() override { return std::nullopt; }
  // With no desktop to ask, there is no process id to give: callers get 0 instead of this
  // program's own pid.
  std::int64_t own_pid() const override { return 0; }
  std::optional<platform::ApplicationInfo> describe(const platform::FrontmostApp&) override { return std::nullopt; }
  bool activate(std::string_view) override { return false; }
};

// No key can be posted.
class NoKeystrokes final : public platform::Keystrokes {
 public:
  bool preflight() override { return false; }
  void request_access() override {}
  bool post_paste_chord() override { return false; }
};

// An empty variable counts as unset, so WAYLAND_DISPLAY="" does not select the Wayland branch.
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// Opens the three in turn and stops at the first failure; whatever was already opened is released
// on return, so a caller gets all three or none.
std::expected<ClipboardBackends, std::string> open_x11_backends() {
  auto pasteboard = platform::x11::Pasteboard::open();
  if (!pasteboard) return std::unexpected(pasteboard.error());
  auto workspace = platform::x11::Workspace::open();
  if (!workspace) return std::unexpected(workspace.error());
  auto keystrokes = platform::x11::Keystrokes::open();
  if (!keystrokes) return std::unexpected(keystrokes.error());
  return ClipboardBackends{std::move(*pasteboard), std::move(*workspace), std::move(*keystrokes)};
}

// Fills the slots in two passes: Wayland first, then X11 for those still empty. Each name in
// capture, source_app and paste is set together with its backend, so an unset name means that
// neither pass supplied one. Only a missing pasteboard is an error.
std::expected<SessionBackends, std::string> open_session_backends() {
  SessionBackends out;
  const bool wayland = set("WAYLAND_DISPLAY");
  const bool x11 = set("DISPLAY");
  // Wayland wins when both variables are set, as under XWayland. The kind names the session and
  // not the backends: it stays "wayland" even if every slot is later filled from X11.
  out.kind = wayland ? "wayland" : x11 ? "x11" : "unknown";
  // Stays as it is when the Wayland block is compiled out; otherwise a failed Wayland pasteboard
  // replaces it with its own error.
  std::string wayland_error = "this program was built without its Wayland backends";
#if defined(TESSARON_HAVE_WAYLAND)
  if (wayland) {
    if (auto pasteboard = platform::wayland::Pasteboard::open()) {
      out.backends.pasteboard = std::move(*pasteboard);
      out.capture = "wayland";
    } else {
      wayland_error = pasteboard.error();
    }
    const std::string id(build_config::kApplicationIdentifier);
    if (auto workspace = platform::wayland::Workspace::open({id, "tessaron"})) {
      out.backends.workspace = std::move(*workspace);
      out.source_app = "wayland";
    }
    // A failure here, as for the workspace above, is not reported: the slot stays empty for the
    // X11 pass.
    if (auto keystrokes = platform::wayland::Keystrokes::open()) {
      out.backends.keystrokes = std::move(*keystrokes);
      out.paste = "wayland";
    }
    // The X11 pass has no counterpart for this one, so on failure screen and screenshot both stay
    // empty.
    if (auto screen = platform::wayland::ScreenCapture::open()) {
      out.screen = std::move(*screen);
      out.screenshot = "wayland";
    }
  }
#endif
  if (x11) {
    // What the compositor does not offer goes through X11, for X11 windows.
    if (!out.backends.pasteboard)
      if (auto pasteboard = platform::x11::Pasteboard::open()) {
        out.backends.pasteboard = std::move(*pasteboard);
        out.capture = "x11";
      }
    if (!out.backends.workspace)
      if (auto workspace = platform::x11::Workspace::open()) {
        out.backends.workspace = std::move(*workspace);
        out.source_app = "x11";
      }
    if (!out.backends.keystrokes)
      if (auto keystrokes = platform::x11::Keystrokes::open()) {
        out.backends.keystrokes = std::move(*keystrokes);
        out.paste = "x11";
      }
  }
  // For example, with WAYLAND_DISPLAY set, DISPLAY unset and no Wayland backends built in, the
  // error reads "no clipboard to follow: this program was built without its Wayland backends, and
  // there is no X display".
  if (!out.backends.pasteboard) {
    if (wayland) return std::unexpected("no clipboard to follow: " + wayland_error + (x11 ? ", and the X display cannot be opened" : ", and there is no X display"));
    if (x11) return std::unexpected(std::string("cannot open the X display"));
    return std::unexpected(std::string("no desktop session: neither WAYLAND_DISPLAY nor DISPLAY is set"));
  }
  // From here on no backend pointer is null, so callers need no check; source_app and paste stay
  // unset to show that these two do nothing.
  if (!out.backends.workspace) out.backends.workspace = std::make_shared<NoWorkspace>();
  if (!out.backends.keystrokes) out.backends.keystrokes = std::make_shared<NoKeystrokes>();
  return out;
}

}  // namespace tessaron::program
