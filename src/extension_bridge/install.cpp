// The bridge's set-up step and the two interface commands on its state.

#include "tessaron/extension_bridge/install.hpp"

namespace tessaron::extension_bridge {

// Keeps at most one running bridge and ties it to the core's start-up. install() registers the
// set-up step and two command handlers; when the step runs, it passes the shared state to start(),
// which stores the bridge only once it has started, so a failed start leaves nothing behind. The
// methods share bridge_ under mutex_, but stopping and waiting happen outside the lock.
std::expected<void, std::string> Installation::start(std::shared_ptr<app::state::AppState> state) {
  std::lock_guard lock(mutex_);
  if (bridge_) return {};
  auto bridge = std::make_shared<Bridge>(std::move(state), settings_);
  if (auto started = bridge->start(); !started) return started;
  bridge_ = std::move(bridge);
  return {};
}

void Installation::stop() {
  std::shared_ptr<Bridge> bridge;
  {
    // Moving the pointer out leaves bridge_ empty, so a second stop(), such as the destructor's
    // after an explicit one, does nothing.
    std::lock_guard lock(mutex_);
    bridge = std::move(bridge_);
  }
  if (bridge) bridge->stop();
}

std::optional<std::uint16_t> Installation::wait_listening(std::chrono::milliseconds timeout) {
  std::shared_ptr<Bridge> bridge;
  {
    // The copy keeps the bridge alive through the wait even if stop() empties bridge_ meanwhile;
    // waiting under the mutex would block stop() for up to the timeout.
    std::lock_guard lock(mutex_);
    bridge = bridge_;
  }
  if (!bridge) return std::nullopt;
  return bridge->wait_listening(timeout);
}

std::shared_ptr<Installation> install(app::Core& core, Settings settings) {
  auto installation = std::make_shared<Installation>(std::move(settings));
  core.setup_steps().add("start_source_website",
                         [installation](app::SetupContext& context) -> std::expected<void, std::string> {
                           if (!context.state) return std::unexpected(std::string("The app state was not created"));
                           return installation->start(context.state);
                         });
  // The commands read the same clock as the bridge.
  auto clock_of = [clock = installation->settings().clock]() -> platform::Clock& {
    // Without a clock in the settings, the system clock serves.
    return clock ? *clock : platform::system_clock();
  };
  core.dispatcher().set_handler(app::cmd::get_clipboard_settings_status, [clock_of](app::CommandContext& ctx) -> app::CommandResult {
    auto state = ctx.app->state().get<app::state::AppState>();
    return app::Reply(app::OutJson(to_json(current_status(*state, clock_of()))));
  });
  core.dispatcher().set_handler(app::cmd::set_source_website_enabled, [clock_of](app::CommandContext& ctx) -> app::CommandResult {
    const bool enabled = ctx.arg<bool>("enabled");
    auto state = ctx.app->state().get<app::state::AppState>();
    if (auto done = set_enabled(*state, enabled, clock_of()); !done) return app::reject_text(done.error());
    return app::reply_null();
  });
  return installation;
}

}  // namespace tessaron::extension_bridge
