/*
 * Connects a few interface commands to the shared application state, the updater check and the
 * restart service. Registration puts one small lambda per command into the dispatcher; a lambda
 * decodes its arguments, calls the matching function where there is one and turns the outcome into
 * a reply. The two flag setters go through AppState's own methods, while paste-on-select and the
 * pending reports sit behind the inner lock and are touched only while it is held.
 */
#include "tessaron/app/commands.hpp"

#include <fmt/format.h>

#include "tessaron/build_config.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/updater/updater.hpp"

namespace tessaron::app::commands {

using app::CommandContext;
using app::CommandResult;

std::expected<void, std::string> set_item_select_behavior(std::int8_t behavior, app::AppHandle& app) {
  platform::log::logger("tessaron::commands")->debug("Setting item select behavior: {}", behavior);
  auto state = app.state().get<app::state::AppState>();
  auto inner = state->inner()->lock();
  // The lock result is an expected value: on failure there is no guard to dereference, so the
  // function has to return before the write below.
  if (!inner) return std::unexpected(fmt::format("Failed to acquire app state lock: {}", inner.error().message()));
  (*inner)->paste_on_select = behavior != 0;
  return {};
}

void set_clipboard_integration_enabled(bool enabled, app::state::AppState& state) {
  state.set_clipboard_integration_enabled(enabled);
  state.increment_website_epoch();
  if (!enabled) {
    auto inner = state.inner()->lock();
    // A failed lock is passed over because this function has no error to return; the flag and the
    // epoch are already updated by then.
    if (inner) (*inner)->pending_website_reports.clear();
  }
}

void set_source_attribution_enabled(bool enabled, app::state::AppState& state) {
  state.set_source_attribution_enabled(enabled);
}

// set_handler throws std::logic_error for a name that is not in the command surface, so a command
// added here needs its row in that table first. Inside the lambdas the unqualified names are the
// functions above, while the cmd:: names are the table's entries.
void register_builtin_commands(app::Dispatcher& dispatcher) {
  dispatcher.set_handler(cmd::set_source_attribution_enabled, [](CommandContext& ctx) -> CommandResult {
    bool enabled = ctx.arg<bool>("enabled");
    set_source_attribution_enabled(enabled, *ctx.app->state().get<app::state::AppState>());
    return app::reply_null();
  });
  dispatcher.set_handler(cmd::set_clipboard_integration_enabled, [](CommandContext& ctx) -> CommandResult {
    bool enabled = ctx.arg<bool>("enabled");
    set_clipboard_integration_enabled(enabled, *ctx.app->state().get<app::state::AppState>());
    return app::reply_null();
  });
  dispatcher.set_handler(cmd::set_item_select_behavior, [](CommandContext& ctx) -> CommandResult {
    // Decoding to int8_t limits the range to -128 to 127; a value such as 300 is rejected before
    // the setting is touched. Negative values count as on, since only 0 switches it off.
    auto behavior = ctx.arg<std::int8_t>("behavior");
    if (auto done = set_item_select_behavior(behavior, *ctx.app); !done) return app::reject_text(done.error());
    return app::reply_null();
  });
  // Updates are supported where the program file is the user's to replace;
  // the package manager updates the file of an installed package.
  dispatcher.set_handler(cmd::is_auto_update_supported, [](CommandContext&) -> CommandResult {
    return app::Reply(app::OutJson(
        tessaron::updater::can_replace(tessaron::updater::running_program(), build_config::kPackageName)));
  });
  dispatcher.set_handler(cmd::restart_app, [](CommandContext& ctx) -> CommandResult {
    app::updater::restart_app(*ctx.app);
    // NoReply makes send_result send nothing, so the restart request is the command's whole
    // effect.
    return app::Reply(app::NoReply{});
  });
}

}  // namespace tessaron::app::commands

namespace tessaron::app::updater {

void restart_app(app::AppHandle& app) { app.restarter().restart(); }

}  // namespace tessaron::app::updater
