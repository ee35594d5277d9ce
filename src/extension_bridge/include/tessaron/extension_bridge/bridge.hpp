#pragma once

// The browser-extension bridge: an HTTP/1.1 endpoint on 127.0.0.1 through
// which the companion extension reads the clipboard-settings status, reports
// its own permissions and tells which website a copy came from.
//
// One thread serves the connections, reading several at once, each on its
// own deadline, so that one that has not sent its whole request holds up no
// other; each carries one request and one answer. A request is read,
// answered on a snapshot of the status, its effect applied under the shared
// state's lock (never held across a read or a write), and the answer
// written.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "tessaron/app/state.hpp"
#include "tessaron/platform/clock.hpp"
#include "tessaron/extension_bridge/http.hpp"
#include "tessaron/extension_bridge/status.hpp"

namespace tessaron::extension_bridge {

inline constexpr std::string_view kLogTarget = "tessaron::source_website";
inline constexpr int kListenBacklog = 128;
// Connections read at once; past it the one open longest is closed
// unanswered.
inline constexpr std::size_t kMaxConnections = 16;
// Website reports waiting for a capture: beyond this many the oldest go.
inline constexpr std::size_t kMaxPendingReports = 32;

struct Settings {
  // On 127.0.0.1; 0 lets the system pick a free one (tests).
  std::uint16_t port = 0;
  // The one Origin accepted, and the one every answer allows.
  std::string extension_origin;
  // The monotonic clock of the extension's contact and reports; none: the
  // system's.
  std::shared_ptr<platform::Clock> clock;
};

// The port and extension origin of config/app.json, on the system clock.
Settings shipped_settings();

// --- Answers --------------------------------------------------------------

struct Preflight {};
struct StatusReply {
  Status status;
};
struct WebsiteAccepted {
  std::string origin;  // normalised
  std::optional<std::string> icon;  // bounded
  std::uint64_t copied_at = 0;
  std::uint64_t epoch = 0;  // the report's, checked again when it is stored
};
struct ExtensionStatusAccepted {
  bool site_access_granted = false;
  bool content_script_registered = false;
};
struct Forbidden {};
struct NotFound {};
struct BadRequest {};
struct Conflict {};

// The alternative's index is the index into kStatusLines.
using Answer = std::variant<Preflight, StatusReply, WebsiteAccepted, ExtensionStatusAccepted, Forbidden, NotFound,
                            BadRequest, Conflict>;

struct StatusLine {
  int code;
  std::string_view reason;
};
inline constexpr StatusLine kStatusLines[] = {{204, "No Content"}, {200, "OK"},        {204, "No Content"},
                                              {204, "No Content"}, {403, "Forbidden"}, {404, "Not Found"},
                                              {400, "Bad Request"}, {409, "Conflict"}};

// What a request must carry to pass the gate, byte for byte.
struct Gate {
  std::string origin;  // the extension's origin
  std::string host;    // "127.0.0.1:{port}"
};

// The answer to a request, decided on the status snapshot taken for it.
Answer decide(const Request& request, const Status& snapshot, const Gate& gate);

// Makes the answer's changes under one acquisition of the lock and returns
// the answer to send. A website report is stored only while detection is
// still fully enabled at the epoch it was stamped with; otherwise the answer
// becomes Conflict. With the lock poisoned nothing changes and the answer
// stays as it was.
Answer apply(Answer answer, app::state::AppState& state, platform::Clock& clock);

// The whole answer: status line, the CORS and content header lines, "Connection:
// close", an empty line and the body ("{}", or the status JSON).
std::string format_answer(const Answer& answer, std::string_view extension_origin);

// The whole answer to what a connection has sent so far: its request
// decided and applied, or 400 for a malformed one or one cut short (`final`:
// no more will come). None while the request is incomplete and more may
// come.
std::optional<std::string> answer_received(std::string_view received, bool final, app::state::AppState& state,
                                           const Gate& gate, platform::Clock& clock);

// --- The listener ------------------------------------------------------------

class Bridge {
 public:
  Bridge(std::shared_ptr<app::state::AppState> state, Settings settings);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Starts the listener thread and returns at once; "failed to spawn thread"
  // when the system refuses one. Binding happens on the thread: when it
  // fails the warning "Source website bridge unavailable: {}" is logged and
  // the program goes on without the bridge.
  std::expected<void, std::string> start();
  // Ends the thread, closing the connections it was reading, and waits for
  // it.
  void stop();

  // The port once the listener is up; none when it could not be set up, has
  // stopped, or is not up within `timeout`.
  std::optional<std::uint16_t> wait_listening(std::chrono::milliseconds timeout);

 private:
  enum class Phase { starting, listening, ended };
  void run(std::stop_token stop);
  void enter(Phase phase, std::uint16_t port = 0);

  std::shared_ptr<app::state::AppState> state_;
  Settings settings_;
  platform::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::starting;
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

}  // namespace tessaron::extension_bridge
