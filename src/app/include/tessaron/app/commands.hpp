#pragma once

// Interface commands that work on the shared state alone, and the wiring of
// every command built so far into the dispatcher.

#include <cstdint>
#include <expected>
#include <string>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/dispatcher.hpp"
#include "tessaron/app/state.hpp"

namespace tessaron::app::commands {

// Paste-on-select: on for every behavior but 0. Rejects with "Failed to
// acquire app state lock: {}" when the state's lock is poisoned, leaving the
// setting unchanged.
std::expected<void, std::string> set_item_select_behavior(std::int8_t behavior, app::AppHandle& app);

// Stores the flag, raises the website epoch by one (changed or not) and, when
// switching off, drops the pending website reports. Never fails: with the
// lock poisoned the reports are left as they are.
void set_clipboard_integration_enabled(bool enabled, app::state::AppState& state);

// Stores the flag alone: no lock, no epoch change.
void set_source_attribution_enabled(bool enabled, app::state::AppState& state);

// Fills the dispatcher's slots of the commands above and of restart_app and
// is_auto_update_supported.
void register_builtin_commands(app::Dispatcher& dispatcher);

}  // namespace tessaron::app::commands

namespace tessaron::app::updater {

// Asks the shell to restart the program at once; nothing is answered.
void restart_app(app::AppHandle& app);

}  // namespace tessaron::app::updater
