// A handler registered under a name that config/command-surface.json does
// not describe. This file must not compile: the test
// command_surface_undescribed_name builds it and wants the compiler's refusal
// (the described names, granted or not, compile; see CommandName).

#include "tessaron/app/dispatcher.hpp"

namespace tessaron::app {

void register_undescribed(Dispatcher& dispatcher) {
  dispatcher.set_handler(cmd::hide_window, {});
  dispatcher.set_handler("wm_summon", {});
  dispatcher.set_handler("items_frobnicate", {});
}

}  // namespace tessaron::app
