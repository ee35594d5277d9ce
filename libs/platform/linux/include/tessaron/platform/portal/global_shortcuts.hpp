#pragma once

// System-wide hot keys through the desktop portal's GlobalShortcuts
// interface (org.freedesktop.portal.GlobalShortcuts on the session bus:
// KDE Plasma offers it), for a Wayland session, where no program may grab
// keys itself. Each hot key is one portal session with one shortcut bound,
// its trigger the hot key (the portal, or the user in its dialog, may
// choose another); the portal's Activated signal runs the handler on the
// main loop. The bus work runs on a thread of its own. No toolkit header
// here.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::portal {

class GlobalShortcuts final : public platform::GlobalHotkeys {
 public:
  // On the session bus (none: $DBUS_SESSION_BUS_ADDRESS). The error says why
  // not: no bus, or a portal that does not offer the interface.
  static std::expected<std::unique_ptr<GlobalShortcuts>, std::string> open(platform::MainLoop& loop,
                                                                           const char* bus_address = nullptr);
  // Closes every portal session still open.
  ~GlobalShortcuts() override;
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  bool is_registered(const Hotkey& hotkey) override;
  // Waits for the portal's answers (its dialog, where it shows one) up to
  // two minutes.
  std::expected<void, std::string> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override;
  std::expected<void, std::string> unregister(const Hotkey& hotkey) override;

  // The trigger asked of the portal for a hot key ("CTRL+SHIFT+v").
  static std::string trigger(const Hotkey& hotkey);

  struct Impl;

 private:
  explicit GlobalShortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::portal
