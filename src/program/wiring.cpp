// The program's wiring: the subsystems on the core, in their one order.

#include "tessaron/program/wiring.hpp"

#include <malloc.h>

#include <cstdlib>

#include "tessaron/assets/commands.hpp"
#include "tessaron/autopaste/autopaste.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/local_items/commands.hpp"
#include "tessaron/platform/clock.hpp"
#include "tessaron/screenshot/screenshot.hpp"
#include "tessaron/signin/commands.hpp"

namespace tessaron::program {

void limit_memory_arenas() {
  // A few pools are plenty for the program's threads, which mostly wait.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, 4);
}


Installed install_subsystems(app::Core& core, const ClipboardBackends& clipboard,
                             std::shared_ptr<app::desktop::Services> desktop,
                             std::shared_ptr<platform::Keyring> keyring, source_website::Settings bridge) {
  Installed installed;
  local_items::install(core);
  installed.capture = capture::install(core, {clipboard.pasteboard, clipboard.workspace, nullptr});
  autopaste::install(core, std::make_shared<autopaste::Services>(
                               autopaste::Services{*clipboard.pasteboard, *clipboard.workspace, *clipboard.keystrokes,
                                                   platform::system_clock(), autopaste::object_storage_download()}));
  auto& desktop_services = *desktop;
  app::desktop::install(core, std::move(desktop));
  screenshot::install(core);
  file_transfer::install(core, std::make_shared<file_transfer::Services>(file_transfer::Services{
                                   desktop_services.drag, desktop_services.save_dialog, platform::system_clock()}));
  assets::install(core);
  installed.bridge = source_website::install(core, std::move(bridge));
  installed.credentials = credentials::install(core, std::move(keyring));
  signin::install(core);
  return installed;
}

}  // namespace tessaron::program
