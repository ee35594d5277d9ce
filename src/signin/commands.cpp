// start_oauth_server, stop_oauth_server and the callback of their listener.

#include "tessaron/signin/commands.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/app/dispatcher.hpp"
#include "tessaron/app/events.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/signin/loopback.hpp"
#include "tessaron/signin/oauth.hpp"

namespace tessaron::signin {

namespace {

auto log() { return platform::log::logger("tessaron::commands"); }

std::string lock_failure(std::string_view poisoned) {
  return fmt::format("Failed to acquire app state lock: {}", poisoned);
}

// On the listener's thread, with each redirect: its code when it passes the
// checks of this sign-in's nonce. A refused one leaves the listener waiting
// and the record in place.
std::optional<std::string> check_redirect(const std::string& nonce, const std::string& url) {
  auto callback = oauth::parse_callback(url, nonce);
  if (!callback) {
    log()->error("OAuth callback refused: {}", callback.error());
    return std::nullopt;
  }
  return std::move(callback->code);
}

// On the listener's thread, once, with the code of the redirect that passed.
void deliver_code(const std::weak_ptr<app::AppHandle>& weak, std::uint16_t port, const std::string& code) {
  auto app = weak.lock();
  if (!app) return;  // the program is ending
  // The record is cleared only while it still names this listener: a newer
  // one may have been recorded since (a listener past its redirect cannot be
  // stopped, so a start does not stop it). This listener still holds its
  // port, so no newer one can have the same port.
  if (auto state = app->state().try_get<app::state::AppState>()) {
    auto inner = state->inner()->lock();
    if (inner && (*inner)->oauth_listener_port == port) (*inner)->oauth_listener_port.reset();
  }
  log()->debug("OAuth code received");
  if (auto sent = app->emit(app::event_name(app::EventKind::oauth_token), oauth::OauthCallback{code}.to_json()); !sent)
    log()->error("Failed to deliver the OAuth code to the window: {}", sent.error());
}

}  // namespace

namespace commands {

std::expected<OauthStart, std::string> start_oauth_server(std::string_view redirect_url,
                                                          const std::shared_ptr<app::AppHandle>& app) {
  log()->debug("Starting OAuth server");
  auto target = oauth::redirect_target(redirect_url);
  if (!target) return std::unexpected(target.error());
  auto page = oauth::redirect_page(*target);

  std::array<std::uint8_t, oauth::kNonceBytes> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0)
    return std::unexpected(
        fmt::format("Could not create a sign-in nonce: {}", std::system_category().message(errno)));
  auto nonce = oauth::nonce_hex(bytes);

  auto state = app->state().get<app::state::AppState>();
  std::optional<std::uint16_t> previous;
  {
    auto inner = state->inner()->lock();
    if (!inner) return std::unexpected(lock_failure(inner.error().message()));
    previous = std::exchange((*inner)->oauth_listener_port, std::nullopt);
  }
  if (previous) stop_listener(*previous, *app);

  auto listeners = app->state().get<loopback::Listeners>();
  auto port = listeners->start({std::move(page),
                                [nonce](const std::string& url) { return check_redirect(nonce, url); },
                                [weak = std::weak_ptr<app::AppHandle>(app)](std::uint16_t own, const std::string& code) {
                                  deliver_code(weak, own, code);
                                }});
  if (!port) return std::unexpected(port.error());
  log()->debug("OAuth server started on port: {}", *port);

  {
    auto inner = state->inner()->lock();
    if (!inner) return std::unexpected(lock_failure(inner.error().message()));
    (*inner)->oauth_listener_port = *port;
  }
  return OauthStart{*port, std::move(nonce)};
}

std::expected<void, std::string> stop_oauth_server(app::AppHandle& app) {
  auto state = app.state().get<app::state::AppState>();
  std::optional<std::uint16_t> recorded;
  {
    auto inner = state->inner()->lock();
    if (!inner) return std::unexpected(lock_failure(inner.error().message()));
    recorded = std::exchange((*inner)->oauth_listener_port, std::nullopt);
  }
  if (recorded) stop_listener(*recorded, app);
  return {};
}

void stop_listener(std::uint16_t port, app::AppHandle& app) {
  if (auto stopped = app.state().get<loopback::Listeners>()->stop(port); !stopped)
    log()->debug("OAuth listener on port {} was already stopped: {}", port, stopped.error());
}

}  // namespace commands

void install(app::Core& core) {
  core.handle()->state().manage(std::make_shared<loopback::Listeners>());
  auto& dispatcher = core.dispatcher();
  dispatcher.set_handler(app::cmd::start_oauth_server, [](app::CommandContext& ctx) -> app::CommandResult {
    auto redirect_url = ctx.arg<std::string>("redirectUrl");
    auto started = commands::start_oauth_server(redirect_url, ctx.app);
    if (!started) return app::reject_text(started.error());
    return app::Reply(started->to_json());
  });
  dispatcher.set_handler(app::cmd::stop_oauth_server, [](app::CommandContext& ctx) -> app::CommandResult {
    if (auto stopped = commands::stop_oauth_server(*ctx.app); !stopped) return app::reject_text(stopped.error());
    return app::reply_null();
  });
}

}  // namespace tessaron::signin
