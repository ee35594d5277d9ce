// The program's wiring: the subsystems on the core, in their one order.

#include "tessaron/program/wiring.hpp"

#include <malloc.h>

#include <cstdlib>

#include "tessaron/assets/commands.hpp"
#include "tessaron/paste/paste.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/items_service/commands.hpp"
#include "tessaron/platform/clock.hpp"
#include "tessaron/screenshot/screenshot.hpp"
#include "tessaron/signin/commands.hpp"

namespace tessaron::program {

// Prepares the process and assembles the subsystems on the core. The allocator limit applies only
// when MALLOC_ARENA_MAX is unset, so a value from the environment wins. The installer hands the
// clipboard backends, desktop services and keyring to the subsystems that use them, and returns
// the capture, bridge and credentials handles in Installed for the caller to keep and stop.
void limit_memory_arenas() {
  // A few pools are plenty for the program's threads, which mostly wait.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, 4);
}


Installed install_subsystems(app::Core& core, const ClipboardBackends& clipboard,
                             std::shared_ptr<desktop::Services> desktop,
                             std::shared_ptr<platform::Keyring> keyring, extension_bridge::Settings bridge) {
  Installed installed;
  items_service::install(core);
  installed.capture = clipboard_monitor::install(core, {clipboard.pasteboard, clipboard.workspace, nullptr});
  // The three backends are dereferenced here, so none of them may be null.
  paste::install(core, std::make_shared<paste::Services>(
                               paste::Services{*clipboard.pasteboard, *clipboard.workspace, *clipboard.keystrokes,
                                                   platform::system_clock(), paste::object_storage_download()}));
  // Taken before the move below, which leaves `desktop` empty: the file transfer still needs drag
  // and save_dialog from the same object.
  auto& desktop_services = *desktop;
  desktop::install(core, std::move(desktop));
  screenshot::install(core);
  file_transfer::install(core, std::make_shared<file_transfer::Services>(file_transfer::Services{
                                   desktop_services.drag, desktop_services.save_dialog, platform::system_clock()}));
  assets::install(core);
  installed.bridge = extension_bridge::install(core, std::move(bridge));
  installed.credentials = credentials::install(core, std::move(keyring));
  signin::install(core);
  return installed;
}

}  // namespace tessaron::program
