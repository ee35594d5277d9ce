#pragma once

// The pointer position through GDK (the default seat's pointer on the
// default display), read on the main loop. Needs the toolkit initialised;
// position() may be called from any thread. No toolkit header here.

#include <optional>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::x11 {

class Pointer final : public platform::Pointer {
 public:
  explicit Pointer(platform::MainLoop& loop) : loop_(loop) {}
  std::optional<PointerPosition> position() override;

 private:
  platform::MainLoop& loop_;
};

}  // namespace tessaron::platform::x11
