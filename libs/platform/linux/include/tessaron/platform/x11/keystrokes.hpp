#pragma once

// The paste chord on an X11 display: Control+V through the XTEST extension,
// sent to the window with the keyboard focus.

#include <expected>
#include <memory>
#include <string>

#include "tessaron/platform/keystrokes.hpp"

namespace tessaron::platform::x11 {

class Keystrokes final : public platform::Keystrokes {
 public:
  static std::expected<std::unique_ptr<Keystrokes>, std::string> open(const char* display_name = nullptr);
  ~Keystrokes() override;
  Keystrokes(const Keystrokes&) = delete;
  Keystrokes& operator=(const Keystrokes&) = delete;

  // True when the server offers XTEST.
  bool preflight() override;
  // Nothing to ask for: the server either offers XTEST or it does not.
  void request_access() override {}
  bool post_paste_chord() override;

  struct Impl;

 private:
  explicit Keystrokes(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::x11
