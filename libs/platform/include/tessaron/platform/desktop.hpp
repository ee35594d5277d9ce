#pragma once

// The desktop around the panel: the panel window itself, the pointer and
// the monitors under it, the tray icon, the taskbar presence, launch at
// login, the system-wide hot-key service and what the session allows. The
// Linux backends are in platform/linux (tessaron::platform::x11), except the
// panel window, its taskbar presence and the application menu, which need
// the window shell's window and live in libs/shell; in-memory fakes under
// fake/.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaron::platform {

// Where show_at puts the panel before ordering it in. Coordinates are in
// points, global, origin at the top-left of the primary screen, y downward.
struct WindowPlacement {
  enum class Kind { floating, floating_at, unchanged };
  Kind kind = Kind::floating;
  double x = 0;
  double y = 0;

  static WindowPlacement floating() { return {}; }
  static WindowPlacement floating_at(double x, double y) { return {Kind::floating_at, x, y}; }
  static WindowPlacement unchanged() { return {Kind::unchanged, 0, 0}; }
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// A rectangle in the same global top-left-origin points; (x, y) is its
// top-left corner. Also the screen's areas: a monitor's work area.
struct OverlayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

// The panel's content area in physical pixels, and physical pixels per point.
struct PanelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  friend bool operator==(const PanelSize&, const PanelSize&) = default;
};

// The window labelled "main". Callable from any thread: the backend does the
// window work on the main thread.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  virtual bool exists() = 0;
  // Applies the panel chrome (no window-manager frame, kept above, out of the
  // pager, one fixed size) and the translucent background (waits for it).
  virtual std::expected<void, std::string> configure() = 0;
  virtual std::expected<PanelSize, std::string> physical_size() = 0;
  virtual std::expected<void, std::string> show_at(WindowPlacement placement, bool focus) = 0;
  virtual std::expected<void, std::string> hide() = 0;

  // The panel as a screenshot overlay. Each posts its window work and
  // returns; it fails when the window cannot be reached.
  // Frame and overlay level (above everything); visibility and order stay.
  virtual std::expected<void, std::string> size_capture_overlay(OverlayRect frame) = 0;
  // Frame and overlay level, then shown in front with the focus.
  virtual std::expected<void, std::string> present_capture_overlay(OverlayRect frame) = 0;
  // Frame and the panel's own level, then shown in front with the focus.
  virtual std::expected<void, std::string> restore_capture_overlay(OverlayRect frame) = 0;

  // The window's frame as a screenshot saves it: physical pixels per point,
  // and its outer position and size in physical pixels. Waits for the answer.
  virtual std::expected<double, std::string> scale_factor() = 0;
  virtual std::expected<std::pair<std::int32_t, std::int32_t>, std::string> outer_position() = 0;
  virtual std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> outer_size() = 0;
  // After hide(): waits until no part of the panel is on the screen any
  // more, so that a picture of the screen taken next does not show it. The
  // error says that it was still there after `limit`. Never call it on the
  // main thread.
  virtual std::expected<void, std::string> wait_hidden(std::chrono::milliseconds limit) = 0;
};

struct PointerPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

// The pointer and the monitors under it. Any thread.
class Pointer {
 public:
  virtual ~Pointer() = default;
  // None when the position cannot be read.
  virtual std::optional<PointerPosition> position() = 0;
  // The work area (what panels and docks leave free) of the monitor that
  // holds the point, or of the nearest monitor when none does; the whole
  // monitor when the desktop names no work area. None without a monitor.
  virtual std::optional<OverlayRect> work_area_at(PointerPosition point) = 0;
};

// The tray icon with its menu entries "show" / "Show" and "quit" / "Quit".
class Tray {
 public:
  virtual ~Tray() = default;
  // Installs the icon once; `on_menu` gets the id of each chosen entry on
  // the main thread. Errors are "Tray {step} failed: {text}" or the missing icon.
  virtual std::expected<void, std::string> install(std::function<void(std::string_view id)> on_menu) = 0;
  // Whether the desktop has a place that shows the icon (a tray host). Without
  // one the icon and its "Show" entry are out of the user's reach.
  virtual bool host_present() = 0;
};

// The application menu: its close entry (id "hide-main-window", Ctrl+W)
// reports its id instead of closing a window.
class ApplicationMenu {
 public:
  virtual ~ApplicationMenu() = default;
  // Installs the menu once; `on_menu` gets the id of each chosen entry on the
  // main thread.
  virtual std::expected<void, std::string> install(std::function<void(std::string_view id)> on_menu) = 0;
  // Which window of the program has the keyboard focus. Main thread only.
  enum class KeyWindow { none, panel, other };
  virtual KeyWindow key_window() = 0;
  // Sends the focused window (not the panel) a close request. Main thread only.
  virtual void close_key_window() = 0;
};

// Whether the program shows in the taskbar (regular) or not (accessory).
class DockPresence {
 public:
  virtual ~DockPresence() = default;
  virtual std::expected<void, std::string> set_accessory(bool accessory) = 0;
};

// Launch at login. status() answers "disabled", "enabled",
// "requires-approval", "not-found" or "unavailable".
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual std::string status() = 0;
  virtual std::expected<void, std::string> set_enabled(bool enable) = 0;
};

// A hot key as the service reads a shortcut text: a set of modifiers and
// one key. Two texts naming the same keys in another order are one hot key.
struct Hotkey {
  enum Modifier : std::uint8_t { alt = 1, super = 2, shift = 4, control = 8 };
  std::uint8_t modifiers = 0;
  std::string key;  // the key's one character
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// Reads "+"-joined modifier names (ALT, SUPER, SHIFT, CONTROL) and one key
// of one character; the error says what could not be read.
inline std::expected<Hotkey, std::string> parse_hotkey(std::string_view text) {
  Hotkey hotkey;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('+', start);
    auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "ALT") hotkey.modifiers |= Hotkey::alt;
    else if (part == "SUPER") hotkey.modifiers |= Hotkey::super;
    else if (part == "SHIFT") hotkey.modifiers |= Hotkey::shift;
    else if (part == "CONTROL") hotkey.modifiers |= Hotkey::control;
    else if (part.size() == 1 && !have_key) {
      hotkey.key = std::string(part);
      have_key = true;
    } else {
      return std::unexpected("Couldn't recognize \"" + std::string(part) + "\" as a valid key");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!have_key) return std::unexpected(std::string("No key found in the shortcut"));
  return hotkey;
}

// The system-wide hot-key service. A press calls the handler on the main
// thread; key releases are never reported.
class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  virtual std::expected<Hotkey, std::string> parse(std::string_view text) { return parse_hotkey(text); }
  virtual bool is_registered(const Hotkey& hotkey) = 0;
  virtual std::expected<void, std::string> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) = 0;
  virtual std::expected<void, std::string> unregister(const Hotkey& hotkey) = 0;
};

// What the session lets the program do.
class SystemAccess {
 public:
  virtual ~SystemAccess() = default;
  // Whether synthetic key events can be posted (for the automatic paste).
  virtual bool can_post_events() = 0;
  // None when the system has no screenshot service.
  virtual std::optional<bool> screen_recording() = 0;
};

}  // namespace tessaron::platform
