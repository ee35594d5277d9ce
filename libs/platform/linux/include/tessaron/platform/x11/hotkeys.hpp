#pragma once

// System-wide hot keys through keybinder-3.0 (key grabs on the X11 root
// window). Create it on the main thread once the toolkit is initialised; the
// other calls may come from any thread (grabs are made on the main loop).
// Presses reach the handlers on the main thread. No toolkit header here.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::x11 {

class GlobalHotkeys final : public platform::GlobalHotkeys {
 public:
  explicit GlobalHotkeys(platform::MainLoop& loop);
  // Releases every grab still held.
  ~GlobalHotkeys() override;
  GlobalHotkeys(const GlobalHotkeys&) = delete;
  GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

  bool is_registered(const Hotkey& hotkey) override;
  std::expected<void, std::string> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override;
  std::expected<void, std::string> unregister(const Hotkey& hotkey) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::x11
