// The session-token commands on the keyring of the managed Vault.

#include "tessaron/credentials/credentials.hpp"

#include "tessaron/app/dispatcher.hpp"
#include "tessaron/build_config.hpp"

namespace tessaron::credentials {

namespace {

// Opens the entry, runs one operation on it and releases it, all inside one
// job on the blocking pool.
template <class Operation>
auto with_entry(app::AppHandle& app, Operation operation) {
  auto vault = app.state().get<Vault>();
  return blocking(app, [vault, operation = std::move(operation)]() {
    using Value = typename std::invoke_result_t<const Operation&, platform::TokenVault&>::value_type;
    using Result = std::expected<Value, std::string>;
    auto entry = vault->keyring->open(vault->service, kAccount);
    if (!entry) return Result(std::unexpect, entry.error().text());
    auto done = operation(**entry);
    entry->reset();
    if (!done) return Result(std::unexpect, done.error().text());
    if constexpr (std::is_void_v<Value>) return Result();
    else return Result(std::move(*done));
  });
}

}  // namespace

std::expected<std::optional<std::string>, std::string> get_session_token(app::AppHandle& app) {
  return with_entry(app, [](platform::TokenVault& entry) { return entry.get(); });
}

std::expected<void, std::string> set_session_token(std::string token, app::AppHandle& app) {
  return with_entry(app, [token = std::move(token)](platform::TokenVault& entry) { return entry.set(token); });
}

std::expected<void, std::string> delete_session_token(app::AppHandle& app) {
  return with_entry(app, [](platform::TokenVault& entry) { return entry.remove(); });
}

void install(app::Core& core, std::shared_ptr<platform::Keyring> keyring, std::string service) {
  if (service.empty()) service = std::string(build_config::kApplicationIdentifier);
  core.handle()->state().manage(std::make_shared<Vault>(Vault{std::move(keyring), std::move(service)}));
  auto& dispatcher = core.dispatcher();
  using app::CommandContext;
  using app::CommandResult;
  dispatcher.set_handler(
      "get_session_token",
      [](CommandContext& ctx) -> CommandResult {
        auto token = get_session_token(*ctx.app);
        if (!token) return app::reject_text(token.error());
        return app::Reply(*token ? app::OutJson(**token) : app::OutJson(nullptr));
      },
      app::runtime::Lane::blocking);
  dispatcher.set_handler(
      "set_session_token",
      [](CommandContext& ctx) -> CommandResult {
        auto token = ctx.arg<std::string>("token");
        if (auto done = set_session_token(std::move(token), *ctx.app); !done) return app::reject_text(done.error());
        return app::reply_null();
      },
      app::runtime::Lane::blocking);
  dispatcher.set_handler(
      "delete_session_token",
      [](CommandContext& ctx) -> CommandResult {
        if (auto done = delete_session_token(*ctx.app); !done) return app::reject_text(done.error());
        return app::reply_null();
      },
      app::runtime::Lane::blocking);
}

}  // namespace tessaron::credentials
