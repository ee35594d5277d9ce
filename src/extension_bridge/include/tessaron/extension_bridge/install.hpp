#pragma once

// The browser-extension bridge as start-up installs it: the set-up step
// "start_source_website" that starts the bridge, and the interface commands
// get_clipboard_settings_status and set_source_website_enabled, which read
// and switch the same state on the same clock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "tessaron/app/core.hpp"
#include "tessaron/extension_bridge/bridge.hpp"

namespace tessaron::extension_bridge {

// Owns the bridge once start-up has started it: keep it while the core runs
// and stop it before the core goes.
class Installation {
 public:
  explicit Installation(Settings settings) : settings_(std::move(settings)) {}
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  ~Installation() { stop(); }

  // Starts the bridge on the shared state (once).
  std::expected<void, std::string> start(std::shared_ptr<app::state::AppState> state);
  void stop();
  // The bridge's port once it listens (see Bridge::wait_listening); none
  // when it has not been started.
  std::optional<std::uint16_t> wait_listening(std::chrono::milliseconds timeout);

  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  std::mutex mutex_;
  std::shared_ptr<Bridge> bridge_;
};

// Adds the set-up step and the two commands to the core.
std::shared_ptr<Installation> install(app::Core& core, Settings settings);

}  // namespace tessaron::extension_bridge
