#pragma once

// The pointer position and the work area of the monitor at a point through
// GDK (the default seat's pointer and the monitors of the default display),
// read on the main loop. Needs the toolkit initialised; both may be called
// from any thread. No toolkit header here.

#include <optional>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::x11 {

class Pointer final : public platform::Pointer {
 public:
  explicit Pointer(platform::MainLoop& loop) : loop_(loop) {}
  std::optional<PointerPosition> position() override;
  std::optional<OverlayRect> work_area_at(PointerPosition point) override;

 private:
  platform::MainLoop& loop_;
};

}  // namespace tessaron::platform::x11
