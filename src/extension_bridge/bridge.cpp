// The browser-extension bridge: deciding, applying and writing the answer to
// one request, and the thread that serves the connections.

#include "tessaron/extension_bridge/bridge.hpp"

#include <initializer_list>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/build_config.hpp"
#include "tessaron/loopback-server/server.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::extension_bridge {

namespace {

// Paths are compared whole with the second piece of the request line, so "/website?x=1" or
// "/website/" matches none of the three and ends as NotFound.
constexpr std::string_view kWebsitePath = "/website";
constexpr std::string_view kStatusPath = "/website/status";
constexpr std::string_view kExtensionStatusPath = "/website/extension-status";

auto log() { return platform::log::logger(kLogTarget); }

std::string os_error_text(int error) { return std::system_category().message(error); }

// The body as exactly one JSON object whose keys are all among `known`
// (a key given twice is refused by the reader).
std::optional<json::Value> object_body(std::string_view body, std::initializer_list<std::string_view> known) {
  // The reader would step over a byte-order mark; only white space may
  // stand around the object.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = json::parse_strict(body);
  if (!value || !value->is_object()) return std::nullopt;
  for (const auto& [key, member] : value->items()) {
    // The set of keys is closed: one key outside the list refuses the whole body, instead of being
    // ignored.
    bool listed = false;
    for (std::string_view name : known) listed = listed || key == name;
    if (!listed) return std::nullopt;
  }
  return std::move(*value);
}

struct OriginReport {
  std::uint64_t epoch = 0;
  std::string origin;
  std::optional<std::string> icon;
  std::uint64_t copied_at = 0;
};

std::optional<OriginReport> read_origin_report(std::string_view body) {
  auto value = object_body(body, {"epoch", "origin", "icon", "copiedAt"});
  if (!value) return std::nullopt;
  auto epoch = json::member(*value, "epoch").required_u64("an unsigned integer");
  auto origin = json::member(*value, "origin").required_string();
  auto icon = json::member(*value, "icon").optional_string();
  auto copied_at = json::member(*value, "copiedAt").required_u64("an unsigned integer");
  // `!icon` asks whether the read succeeded, not whether an icon was given. A report without an
  // icon passes here with an empty inner optional, while a member that could not be read refuses
  // the report.
  if (!epoch || !origin || !icon || !copied_at) return std::nullopt;
  return OriginReport{*epoch, std::move(*origin), std::move(*icon), *copied_at};
}

std::optional<ExtensionStatusAccepted> read_extension_status(std::string_view body) {
  auto value = object_body(body, {"siteAccessGranted", "contentScriptRegistered"});
  if (!value) return std::nullopt;
  const json::Value* access = json::find(*value, "siteAccessGranted");
  const json::Value* script = json::find(*value, "contentScriptRegistered");
  // Both flags must be present and be real booleans. The check also has to stand before the
  // `get<bool>()` calls, which dereference the pointers.
  if (access == nullptr || script == nullptr || !access->is_boolean() || !script->is_boolean()) return std::nullopt;
  return ExtensionStatusAccepted{access->get<bool>(), script->get<bool>()};
}

}  // namespace

Settings shipped_settings() {
  return Settings{build_config::kExtensionBridgePort, std::string(build_config::kExtensionOrigin), nullptr};
}

Answer decide(const Request& request, const Status& snapshot, const Gate& gate) {
  // The gate comes before the method and the path, so a caller with a missing or different Origin
  // or Host gets Forbidden even for a preflight or an unknown path, and learns nothing about which
  // paths exist.
  if (!request.origin || *request.origin != gate.origin || !request.host || *request.host != gate.host)
    return Forbidden{};
  const std::string& path = request.path;
  // An OPTIONS request for another path falls through to the method check below and gets NotFound.
  if (request.method == "OPTIONS" && (path == kWebsitePath || path == kStatusPath || path == kExtensionStatusPath))
    return Preflight{};
  if (request.method != "POST") return NotFound{};
  if (path == kStatusPath) return StatusReply{snapshot};
  if (path == kExtensionStatusPath) {
    if (!request.body) return BadRequest{};
    auto report = read_extension_status(*request.body);
    if (!report) return BadRequest{};
    return *report;
  }
  if (path == kWebsitePath) {
    if (!request.body) return BadRequest{};
    auto report = read_origin_report(*request.body);
    if (!report) return BadRequest{};
    // The epoch is compared before the origin is examined: a report stamped 4 against a snapshot
    // at 5 is a Conflict even when its origin would not normalise. The epoch travels on in the
    // answer because apply() has to compare it again.
    if (!snapshot.enabled || report->epoch != snapshot.epoch) return Conflict{};
    auto origin = normalize_origin(report->origin);
    if (!origin) return BadRequest{};
    return WebsiteAccepted{std::move(*origin), bounded_icon(std::move(report->icon)), report->copied_at, report->epoch};
  }
  return NotFound{};
}

Answer apply(Answer answer, app::state::AppState& state, platform::Clock& clock) {
  // Refusals and preflights return before the lock is taken, so they do not count as contact from
  // the extension.
  const bool changes = std::holds_alternative<StatusReply>(answer) || std::holds_alternative<WebsiteAccepted>(answer) ||
                       std::holds_alternative<ExtensionStatusAccepted>(answer);
  if (!changes) return answer;
  // One reading of the clock serves the freshness test, the stored report and the last-contact
  // time, so the three agree within a request.
  const auto now = clock.steady_now();
  auto inner = state.inner()->lock();
  if (!inner) return answer;  // nothing changes; the answer goes as decided

  if (const auto* report = std::get_if<WebsiteAccepted>(&answer)) {
    // The snapshot was taken under an earlier acquisition: a switch-off or a
    // new epoch since then must not be undone by storing the report now.
    const auto& extension = (*inner)->last_extension_report;
    const bool enabled = state.clipboard_integration_enabled() && state.source_website_enabled() && extension &&
                         is_fresh(*extension, now) && extension->site_access_granted &&
                         extension->content_script_registered;
    // Returning here leaves both the pending reports and the last-contact time untouched.
    if (!enabled || state.website_epoch() != report->epoch) return Conflict{};
    auto& pending = (*inner)->pending_website_reports;
    pending.push_back({report->origin, report->icon, report->copied_at});
    // The newest entries are at the back, so the cut is made at the front: with 33 waiting and a
    // limit of 32, the range from begin() to end() - 32 holds just the oldest one.
    if (pending.size() > kMaxPendingReports)
      pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(kMaxPendingReports));
  } else if (const auto* status = std::get_if<ExtensionStatusAccepted>(&answer)) {
    const bool granted = status->site_access_granted && status->content_script_registered;
    // Losing either permission while the setting is on moves the epoch, so a report already
    // decided under the old one fails the comparison above with Conflict. Clearing the pending
    // list below handles those stored earlier.
    if (!granted && state.source_website_enabled()) state.increment_website_epoch();
    (*inner)->last_extension_report =
        app::state::ExtensionReport{now, status->site_access_granted, status->content_script_registered};
    if (!granted) (*inner)->pending_website_reports.clear();
  }
  (*inner)->extension_last_contact = now;
  return answer;
}

std::string format_answer(const Answer& answer, std::string_view extension_origin) {
  // The order of the variant and that of the table must change together: Forbidden is alternative
  // 4, and entry 4 is the 403 line.
  const StatusLine& line = kStatusLines[answer.index()];
  std::string body = "{}";
  if (const auto* reply = std::get_if<StatusReply>(&answer)) body = json::dump(to_json(reply->status));
  // The allowed origin is the configured one, not the one the request sent, so a Forbidden answer
  // does not echo a foreign origin back.
  return fmt::format(
      "HTTP/1.1 {} {}\r\n"
      "Access-Control-Allow-Origin: {}\r\n"
      "Vary: Origin\r\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type\r\n"
      "Content-Type: application/json\r\n"
      "Content-Length: {}\r\n"
      "Connection: close\r\n"
      "\r\n"
      "{}",
      line.code, line.reason, extension_origin, body.size(), body);
}

std::optional<std::string> answer_received(std::string_view received, bool final, app::state::AppState& state,
                                           const Gate& gate, platform::Clock& clock) {
  const Parsed parsed = parse_request(received);
  // Once `final` is set, an incomplete request goes on with the BadRequest set below, the same
  // answer a malformed one gets.
  if (std::holds_alternative<Incomplete>(parsed) && !final) return std::nullopt;
  Answer answer = BadRequest{};
  if (const auto* request = std::get_if<Request>(&parsed)) {
    // This snapshot is finished before apply() takes the lock, which is why apply() tests the
    // conditions for a website report afresh.
    const Status snapshot = current_status(state, clock);
    answer = apply(decide(*request, snapshot, gate), state, clock);
  }
  return format_answer(answer, gate.origin);
}

// `clock_` is a reference that may point into `settings_.clock`, so `settings_` must stay declared
// before it; the shared pointer held there keeps the clock alive.
Bridge::Bridge(std::shared_ptr<app::state::AppState> state, Settings settings)
    : state_(std::move(state)),
      settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : platform::system_clock()) {}

// The thread uses this object's members, so it has to be joined before they are destroyed.
Bridge::~Bridge() { stop(); }

std::expected<void, std::string> Bridge::start() {
  // A thread stays joinable after run() has returned, so until stop() has joined it a further call
  // succeeds without starting anything.
  if (thread_.joinable()) return {};
  try {
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return {};
}

void Bridge::stop() {
  if (!thread_.joinable()) return;
  // The request runs the stop callback registered in run(), which raises the signal given to
  // serve(); join() then waits for run() to finish.
  thread_.request_stop();
  thread_.join();
}

std::optional<std::uint16_t> Bridge::wait_listening(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a phase entered earlier is not missed. On a timeout
  // the phase is still `starting`, which the next line turns into none.
  changed_.wait_for(lock, timeout, [this] { return phase_ != Phase::starting; });
  if (phase_ != Phase::listening) return std::nullopt;
  return port_;
}

void Bridge::enter(Phase phase, std::uint16_t port) {
  // Phase and port change under one lock, so a waiter never sees `listening` with a port that is
  // not yet set.
  std::lock_guard lock(mutex_);
  phase_ = phase;
  port_ = port;
  changed_.notify_all();
}

void Bridge::run(std::stop_token stop) {
  // Setup failures also enter `ended`, which wakes wait_listening() at once instead of letting it
  // run out its timeout.
  const auto unavailable = [&](int error) {
    log()->warn("Source website bridge unavailable: {}", os_error_text(error));
    enter(Phase::ended);
  };
  auto listening = loopback_server::listen_on_loopback({settings_.port, true, kListenBacklog});
  if (!listening) return unavailable(listening.error().error);
  auto signal = loopback_server::StopSignal::make();
  if (!signal) return unavailable(signal.error());
  // Declared after `signal` so that it is destroyed first: its destructor waits for a callback
  // running on another thread, which therefore cannot touch a dead signal. If stop was requested
  // already, the callback runs right here.
  const std::stop_callback on_stop(stop, [&signal] { signal->raise(); });

  const Gate gate{settings_.extension_origin, fmt::format("127.0.0.1:{}", listening->port)};
  const loopback_server::Limits limits{kMaxConnections, kReadTimeout, kRequestDeadline};
  enter(Phase::listening, listening->port);
  auto served = loopback_server::serve(
      listening->socket, *signal, limits,
      [&](std::string_view received, bool final) -> std::optional<loopback_server::Answer> {
        auto answer = answer_received(received, final, *state_, gate, clock_);
        // An empty result is handed on to the server as "no answer yet", so the request can be
        // tried again with more bytes.
        if (!answer) return std::nullopt;
        return loopback_server::Answer{std::move(*answer)};
      });
  if (!served) log()->warn("Source website bridge stopped: {}", os_error_text(served.error()));
  enter(Phase::ended);
}

}  // namespace tessaron::extension_bridge
