#pragma once

// The session token in the user's secret store: the three commands that read,
// store and remove it, and the one way they reach the store. Each call opens
// the entry (the application identifier as service, "session_token" as
// account), performs one operation and releases the entry; nothing is cached,
// logged or locked here.
//
// The store's calls run on threads of the vault's own, never on the item
// store's blocking pool or a task thread: a call on a locked store waits
// while the user is asked to unlock it, for as long as that takes, and such
// waits must hold up neither the history nor the other commands. A command
// therefore hands its job over and returns; the job answers when the store
// does (the interface reads a call unanswered after a while as pending).

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/app/runtime.hpp"
#include "tessaron/platform/vault.hpp"

namespace tessaron::credentials {

inline constexpr std::string_view kAccount = "session_token";

// Store calls that may wait at once; later ones queue without a thread.
inline constexpr std::size_t kVaultThreads = 4;
// How long stopping waits for the stopped calls to answer.
inline constexpr std::chrono::seconds kStopPatience{5};

// Where the entry lives, the threads its calls run on and the stop of those
// calls; registered as managed state by install().
struct Vault {
  std::shared_ptr<platform::Keyring> keyring;
  std::string service;
  std::shared_ptr<app::runtime::BlockingPool> threads;
  std::stop_source stop = {};
};

template <class T>
using Done = std::move_only_function<void(std::expected<T, std::string>)>;

// Runs the job on the vault's threads and hands its result to `done` there.
// A job that throws, or that cannot be started, ends in "Credential store
// task failed: {}" with the failure's description (`done` then runs on the
// caller's thread). Takes no lock.
template <class F>
  requires std::is_same_v<typename std::invoke_result_t<F&>::error_type, std::string>
void blocking(const Vault& vault, F job, Done<typename std::invoke_result_t<F&>::value_type> done) {
  using Result = std::invoke_result_t<F&>;
  auto failed = [](std::string_view why) {
    return Result(std::unexpect, fmt::format("Credential store task failed: {}", why));
  };
  auto shared_done = std::make_shared<decltype(done)>(std::move(done));
  auto spawned = vault.threads->spawn([job = std::move(job), shared_done, failed]() mutable {
    Result result = [&] {
      try {
        return job();
      } catch (const std::exception& e) {
        return failed(e.what());
      } catch (...) {
        return failed("the job ended by an unknown exception");
      }
    }();
    (*shared_done)(std::move(result));
  });
  if (!spawned) (*shared_done)(failed(spawned.error()));
}

// The stored token; none when nothing is stored. Errors are vault error
// texts or the task failure text. Each answers through `done`, on a thread
// of the vault's.
void get_session_token(app::AppHandle& app, Done<std::optional<std::string>> done);
// Stores the token as it is given (empty included).
void set_session_token(std::string token, app::AppHandle& app, Done<void> done);
// Removes the token; nothing stored is a success.
void delete_session_token(app::AppHandle& app, Done<void> done);

// What install() leaves running: stop it before the core goes.
class Installation {
 public:
  explicit Installation(std::shared_ptr<Vault> vault) : vault_(std::move(vault)) {}
  // Stops the store's calls under way, so that a call waiting for an unlock
  // ends, and later ones, and waits until every job has answered, or for
  // kStopPatience: a call the store does not let go of by then is left to
  // end with the program (its threads are never joined).
  void stop();

 private:
  std::shared_ptr<Vault> vault_;
};

// Registers the vault (the keyring, with the application identifier as
// service unless told otherwise) and the handlers of get_session_token,
// set_session_token and delete_session_token.
std::shared_ptr<Installation> install(app::Core& core, std::shared_ptr<platform::Keyring> keyring,
                                      std::string service = {});

}  // namespace tessaron::credentials
