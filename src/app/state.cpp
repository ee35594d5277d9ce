/*
 * Creates the shared application state around a clipboard handle. init_state opens the clipboard
 * first, so a failure there returns before any state exists; an empty opener is accepted and
 * leaves the handle at its default value.
 */
#include "tessaron/app/state.hpp"

#include <fmt/format.h>

namespace tessaron::app::state {

AppState::AppState(ClipboardHandle clipboard) : inner_(std::make_shared<InnerMutex>()) {
  auto guard = inner_->lock();  // fresh mutex: never poisoned
  if (guard) (*guard)->clipboard_handle = std::move(clipboard);
}

std::expected<std::shared_ptr<AppState>, std::string> init_state(const ClipboardOpener& open_clipboard) {
  ClipboardHandle handle;
  if (open_clipboard) {
    auto opened = open_clipboard();
    if (!opened) return std::unexpected(fmt::format("Clipboard is unavailable: {}", opened.error()));
    handle = std::move(*opened);
  }
  return std::make_shared<AppState>(std::move(handle));
}

}  // namespace tessaron::app::state
