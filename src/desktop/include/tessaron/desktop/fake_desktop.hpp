#pragma once

// The desktop services over the in-memory desktop fakes, every one of them
// given (menu, screen, drag source and save dialog too), for tessaron-invoke
// and the tests that install the whole program on fakes.

#include <memory>
#include <optional>

#include "tessaron/desktop/desktop.hpp"
#include "tessaron/platform/fake/desktop.hpp"

namespace tessaron::desktop {

inline std::shared_ptr<Services> services_over(platform::fake::Desktop& fakes, platform::Workspace* workspace) {
  auto out = std::shared_ptr<Services>(new Services{fakes.panel, fakes.pointer, fakes.tray, fakes.dock, fakes.login,
                                                    fakes.hotkeys, fakes.access, workspace, std::nullopt});
  out->menu = &fakes.menu;
  out->screen = &fakes.screen;
  out->drag = &fakes.drag;
  out->save_dialog = &fakes.save_dialog;
  return out;
}

}  // namespace tessaron::desktop
