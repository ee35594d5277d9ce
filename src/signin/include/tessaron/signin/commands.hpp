#pragma once

// The native half of a sign-in through the browser: start_oauth_server opens
// a one-shot loopback listener with a fresh state nonce, and its callback
// hands the authorization code of the first redirect that passes the checks
// to the interface as the event "oauth_token" (a redirect that fails them is
// refused, logged, and the listener waits on); stop_oauth_server ends the
// listener early. At most one listener is recorded (its port in the shared state),
// and a new start stops the one recorded before. The code is never logged.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/core.hpp"

namespace tessaron::signin {

// The answer of start_oauth_server: {"port", "state"} in that order.
struct OauthStart {
  std::uint16_t port = 0;
  std::string state;
  nlohmann::ordered_json to_json() const { return {{"port", port}, {"state", state}}; }
};

namespace commands {

// Errors: the redirect target's texts, "Could not create a sign-in nonce:
// {}", "Failed to acquire app state lock: {}" or the listener's I/O error.
std::expected<OauthStart, std::string> start_oauth_server(std::string_view redirect_url,
                                                          const std::shared_ptr<app::AppHandle>& app);

// Clears the record and stops the listener it named; "Failed to acquire app
// state lock: {}" when the state's lock is poisoned.
std::expected<void, std::string> stop_oauth_server(app::AppHandle& app);

// Asks the listener on `port` to end; when none waits there any more, that
// is only logged at debug level.
void stop_listener(std::uint16_t port, app::AppHandle& app);

}  // namespace commands

// Registers the listeners of the process as managed state and the handlers
// of start_oauth_server and stop_oauth_server.
void install(app::Core& core);

}  // namespace tessaron::signin
