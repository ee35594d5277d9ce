// The session-token commands on the keyring of the managed Vault.

#include "tessaron/credentials/credentials.hpp"

#include "tessaron/app/dispatcher.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/platform/log.hpp"

#include <vector>

namespace tessaron::credentials {

namespace {

// Opens the entry, runs one operation on it and releases it, all inside one
// job on the vault's threads. The job holds the keyring, not the vault: the
// vault owns the threads, which must never be the ones to end them.
template <class Operation>
void with_entry(app::AppHandle& app, Operation operation,
                Done<typename std::invoke_result_t<const Operation&, platform::TokenVault&>::value_type> done) {
  auto vault = app.state().get<Vault>();
  blocking(
      *vault,
      [keyring = vault->keyring, service = vault->service, stop = vault->stop.get_token(),
       operation = std::move(operation)]() {
        using Value = typename std::invoke_result_t<const Operation&, platform::TokenVault&>::value_type;
        using Result = std::expected<Value, std::string>;
        auto entry = keyring->open(service, kAccount, stop);
        if (!entry) return Result(std::unexpect, entry.error().text());
        auto outcome = operation(**entry);
        entry->reset();
        if (!outcome) return Result(std::unexpect, outcome.error().text());
        if constexpr (std::is_void_v<Value>) return Result();
        else return Result(std::move(*outcome));
      },
      std::move(done));
}

// Answers a command that replies null on success.
Done<void> reply_null_to(app::Responder responder) {
  return [responder = std::move(responder)](std::expected<void, std::string> outcome) {
    if (!outcome) responder.reject(app::Rejection(outcome.error()));
    else responder.reply(app::OutJson(nullptr));
  };
}

}  // namespace

void get_session_token(app::AppHandle& app, Done<std::optional<std::string>> done) {
  with_entry(app, [](platform::TokenVault& entry) { return entry.get(); }, std::move(done));
}

void set_session_token(std::string token, app::AppHandle& app, Done<void> done) {
  with_entry(app, [token = std::move(token)](platform::TokenVault& entry) { return entry.set(token); },
             std::move(done));
}

void delete_session_token(app::AppHandle& app, Done<void> done) {
  with_entry(app, [](platform::TokenVault& entry) { return entry.remove(); }, std::move(done));
}

void Installation::stop() {
  vault_->stop.request_stop();
  if (vault_->threads->wait_idle_for(kStopPatience)) return;
  platform::log::logger("tessaron::credentials")
      ->warn("The secret store did not end its calls within {} s; they are left to end with the program",
             kStopPatience.count());
  // Kept where nothing destroys it: destroying the pool would join threads
  // that may never return.
  static auto* left_running = new std::vector<std::shared_ptr<app::runtime::BlockingPool>>();
  left_running->push_back(vault_->threads);
}

std::shared_ptr<Installation> install(app::Core& core, std::shared_ptr<platform::Keyring> keyring,
                                      std::string service) {
  if (service.empty()) service = std::string(build_config::kApplicationIdentifier);
  auto vault = std::make_shared<Vault>(
      Vault{std::move(keyring), std::move(service), std::make_shared<app::runtime::BlockingPool>(kVaultThreads)});
  core.handle()->state().manage(vault);
  auto& dispatcher = core.dispatcher();
  using app::CommandContext;
  using app::CommandResult;
  // Each hands its job to the vault's threads and returns: the job answers.
  dispatcher.set_handler(app::cmd::get_session_token, [](CommandContext& ctx) -> CommandResult {
    get_session_token(*ctx.app, [responder = ctx.responder](std::expected<std::optional<std::string>, std::string> token) {
      if (!token) responder.reject(app::Rejection(token.error()));
      else responder.reply(*token ? app::OutJson(**token) : app::OutJson(nullptr));
    });
    return app::Reply(app::Deferred{});
  });
  dispatcher.set_handler(app::cmd::set_session_token, [](CommandContext& ctx) -> CommandResult {
    auto token = ctx.arg<std::string>("token");
    set_session_token(std::move(token), *ctx.app, reply_null_to(ctx.responder));
    return app::Reply(app::Deferred{});
  });
  dispatcher.set_handler(app::cmd::delete_session_token, [](CommandContext& ctx) -> CommandResult {
    delete_session_token(*ctx.app, reply_null_to(ctx.responder));
    return app::Reply(app::Deferred{});
  });
  return std::make_shared<Installation>(std::move(vault));
}

}  // namespace tessaron::credentials
