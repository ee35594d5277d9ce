#pragma once

// The session token in the user's secret store: the three commands that read,
// store and remove it, and the one way they reach the store. Each call opens
// the entry (the application identifier as service, "session_token" as
// account), performs one operation and releases the entry, on the blocking
// pool; nothing is cached, logged or locked here.

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/platform/vault.hpp"

namespace tessaron::credentials {

inline constexpr std::string_view kAccount = "session_token";

// Where the entry lives; registered as managed state by install().
struct Vault {
  std::shared_ptr<platform::Keyring> keyring;
  std::string service;
};

// Runs the job on the blocking pool and waits for its result. A job that
// throws, or that the pool cannot run or drops unrun, ends in "Credential
// store task failed: {}" with the failure's description. Takes no lock.
template <class F>
  requires std::is_same_v<typename std::invoke_result_t<F&>::error_type, std::string>
auto blocking(app::AppHandle& app, F job) -> std::invoke_result_t<F&> {
  using Result = std::invoke_result_t<F&>;
  auto failed = [](std::string_view why) {
    return Result(std::unexpect, fmt::format("Credential store task failed: {}", why));
  };
  try {
    return app.blocking().spawn_blocking(std::move(job)).get();
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("the job ended by an unknown exception");
  }
}

// The stored token; none when nothing is stored. Errors are vault error
// texts or the task failure text.
std::expected<std::optional<std::string>, std::string> get_session_token(app::AppHandle& app);
// Stores the token as it is given (empty included).
std::expected<void, std::string> set_session_token(std::string token, app::AppHandle& app);
// Removes the token; nothing stored is a success.
std::expected<void, std::string> delete_session_token(app::AppHandle& app);

// Registers the vault (the keyring, with the application identifier as
// service unless told otherwise) and the handlers of get_session_token,
// set_session_token and delete_session_token.
void install(app::Core& core, std::shared_ptr<platform::Keyring> keyring, std::string service = {});

}  // namespace tessaron::credentials
