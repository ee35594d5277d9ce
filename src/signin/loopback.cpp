// The loopback listener: one thread per listener serving its socket with the
// shared loopback loop, which also watches the listener's stop signal; what
// is read there decides the answer and whether the redirect has come.

#include "tessaron/signin/loopback.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "tessaron/loopback-server/server.hpp"
#include "tessaron/platform/callback.hpp"

namespace tessaron::signin::loopback {

namespace {

using loopback_server::Answer;
using loopback_server::Fd;

// Connections read at once; past it the one open longest is dropped.
constexpr std::size_t kMaxConnections = 16;
// The largest request head read; a longer one is refused.
constexpr std::size_t kMaxHead = 16 * 1024;
// A connection that has not sent its whole request head by then is closed.
constexpr std::chrono::seconds kRequestTime{10};
// The body of the answer to a redirect the check refuses.
constexpr std::string_view kRefused = "This is not the redirect this sign-in waits for.\n";

enum Phase : int { waiting, stopped, delivering, ended };

std::string io_error(std::string_view what, int error) {
  return fmt::format("{}: {}", what, std::system_category().message(error));
}

Answer answer(std::string_view status, std::string_view body, std::string_view type, bool last = false) {
  return {fmt::format(
              "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: "
              "close\r\n\r\n{}",
              status, type, body.size(), body),
          last};
}

Answer plain(std::string_view status, std::string_view body = {}) {
  return answer(status, body, "text/plain; charset=utf-8");
}

// Where a request head ends (after its blank line), or npos.
std::size_t head_end(std::string_view head) {
  const auto crlf = head.find("\r\n\r\n");
  const auto lf = head.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  if (crlf == std::string::npos) return lf + 2;
  if (lf == std::string::npos) return crlf + 4;
  return std::min(crlf + 4, lf + 2);
}

struct RequestLine {
  std::string_view method;
  std::string_view target;
  std::string_view version;
};

// "METHOD SP TARGET SP HTTP/1.x"; none when the line has another form.
std::optional<RequestLine> request_line(std::string_view head) {
  auto line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return std::nullopt;
  RequestLine out{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  if (out.version != "HTTP/1.1" && out.version != "HTTP/1.0") return std::nullopt;
  for (char c : out.target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  return out;
}

}  // namespace

struct Listeners::Listener {
  std::uint16_t port = 0;
  loopback_server::StopSignal stop_signal;
  std::atomic<int> phase{waiting};
  std::thread thread;

  // Raises the stop signal; true when the listener was still waiting.
  bool stop() {
    int expected = waiting;
    const bool was_waiting = phase.compare_exchange_strong(expected, stopped);
    stop_signal.raise();
    return was_waiting;
  }
};

namespace {

using Listener = Listeners::Listener;

// The answer to what a connection has sent so far; none while its head has
// not all come (and, once it never will, it is closed unanswered). The
// redirect the check passes is answered last, with what it carries kept in
// `carried`.
std::optional<Answer> answer_received(Listener& self, const Config& config, std::string_view received,
                                      std::optional<std::string>& carried) {
  if (head_end(received) == std::string_view::npos) {
    if (received.size() > kMaxHead) return plain("431 Request Header Fields Too Large");
    return std::nullopt;
  }
  auto line = request_line(received);
  if (!line) return plain("400 Bad Request");
  if (line->method != "GET") return plain("405 Method Not Allowed");
  if (line->target.empty() || line->target.front() != '/' || line->target.find('?') == std::string_view::npos)
    return plain("404 Not Found");
  auto checked = config.check(fmt::format("http://127.0.0.1:{}{}", self.port, line->target));
  if (!checked) return plain("400 Bad Request", kRefused);
  int expected = waiting;
  if (!self.phase.compare_exchange_strong(expected, delivering)) return Answer{{}, true};  // stopped meanwhile
  carried = std::move(checked);
  return answer("200 OK", config.page, "text/html; charset=utf-8", true);
}

// The listener's thread: serves until the redirect has been answered or the
// stop signal is raised (or its socket fails for good: then it just ends),
// and hands the redirect over.
void serve_until_done(const std::shared_ptr<Listener>& self, const Fd& socket, const Config& config) {
  std::optional<std::string> carried;
  [[maybe_unused]] auto served = loopback_server::serve(
      socket, self->stop_signal, {kMaxConnections, kRequestTime, kRequestTime},
      [&](std::string_view received, bool) { return answer_received(*self, config, received, carried); });
  if (carried && self->phase.load() == delivering && config.callback)
    platform::callback_boundary("the sign-in listener's callback", [&] { config.callback(self->port, *carried); });
}

void serve(const std::shared_ptr<Listener>& self, Fd socket, Config config) {
  // Nothing may escape a thread; a listener that fails just ends.
  platform::callback_boundary("the sign-in listener", [&] { serve_until_done(self, socket, config); });
  socket.reset();
  self->phase.store(ended);
}

}  // namespace

Listeners::~Listeners() {
  std::vector<std::shared_ptr<Listener>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(listeners_);
  }
  for (auto& listener : all) {
    listener->stop();
    if (!listener->thread.joinable()) continue;
    // The last holder of the application may be a listener's own callback.
    if (listener->thread.get_id() == std::this_thread::get_id()) listener->thread.detach();
    else listener->thread.join();
  }
}

void Listeners::reap() {
  std::vector<std::shared_ptr<Listener>> done;
  {
    std::lock_guard lock(mutex_);
    auto ended_first = std::stable_partition(listeners_.begin(), listeners_.end(),
                                             [](const auto& l) { return l->phase.load() != ended; });
    done.assign(std::make_move_iterator(ended_first), std::make_move_iterator(listeners_.end()));
    listeners_.erase(ended_first, listeners_.end());
  }
  for (auto& listener : done)
    if (listener->thread.joinable() && listener->thread.get_id() != std::this_thread::get_id()) listener->thread.join();
    else if (listener->thread.joinable()) listener->thread.detach();
}

std::expected<std::uint16_t, std::string> Listeners::start(Config config) {
  reap();
  auto listening = loopback_server::listen_on_loopback({});
  if (!listening) return std::unexpected(io_error(listening.error().step, listening.error().error));
  auto signal = loopback_server::StopSignal::make();
  if (!signal) return std::unexpected(io_error("Could not make the stop signal", signal.error()));

  auto listener = std::make_shared<Listener>();
  listener->port = listening->port;
  listener->stop_signal = std::move(*signal);
  Fd socket = std::move(listening->socket);
  try {
    listener->thread = std::thread(
        [listener, socket = std::move(socket), config = std::move(config)]() mutable {
          serve(listener, std::move(socket), std::move(config));
        });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("Could not start the listener's thread: {}", e.what()));
  }
  const auto port = listener->port;
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
  return port;
}

std::expected<void, std::string> Listeners::stop(std::uint16_t port) {
  std::shared_ptr<Listener> found;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [port](const auto& l) { return l->port == port && l->phase.load() == waiting; });
    if (it != listeners_.end() && (*it)->stop()) {
      found = std::move(*it);
      listeners_.erase(it);
    }
  }
  if (!found) return std::unexpected(fmt::format("no listener waits on port {}", port));
  if (found->thread.joinable()) {
    if (found->thread.get_id() == std::this_thread::get_id()) found->thread.detach();
    else found->thread.join();
  }
  return {};
}

}  // namespace tessaron::signin::loopback
