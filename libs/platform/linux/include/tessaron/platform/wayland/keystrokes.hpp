#pragma once

// The paste chord on a Wayland compositor that offers the virtual-keyboard
// protocol (zwp_virtual_keyboard_manager_v1, the wlroots compositors):
// Control+V from a keyboard of this program's own, with a US layout, sent
// to the surface with the keyboard focus.

#include <expected>
#include <memory>
#include <string>

#include "tessaron/platform/keystrokes.hpp"

namespace tessaron::platform::wayland {

class Keystrokes final : public platform::Keystrokes {
 public:
  // The error says why not, naming a compositor that lacks the protocol.
  static std::expected<std::unique_ptr<Keystrokes>, std::string> open(const char* display_name = nullptr);
  ~Keystrokes() override;
  Keystrokes(const Keystrokes&) = delete;
  Keystrokes& operator=(const Keystrokes&) = delete;

  // True while the connection stands.
  bool preflight() override;
  void request_access() override {}
  bool post_paste_chord() override;

  struct Impl;

 private:
  explicit Keystrokes(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::wayland
