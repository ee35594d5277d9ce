// The loopback listener: one thread per listener polling its listening
// socket, its stop signal (an eventfd) and the connections it has accepted.

#include "tessaron/signin/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "tessaron/platform/callback.hpp"

namespace tessaron::signin::loopback {

namespace {

using Clock = std::chrono::steady_clock;

// Connections served at once; past it the one open longest is dropped.
constexpr std::size_t kMaxConnections = 16;
// The largest request head read; a longer one is refused.
constexpr std::size_t kMaxHead = 16 * 1024;
// A connection that has not sent its whole request head by then is closed.
constexpr std::chrono::seconds kRequestTime{10};
// How long an answer may take to be written.
constexpr std::chrono::seconds kWriteTime{5};

enum Phase : int { waiting, stopped, delivering, ended };

std::string io_error(std::string_view what, int error) {
  return fmt::format("{}: {}", what, std::system_category().message(error));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Connection {
  Fd fd;
  std::string head;
  Clock::time_point deadline;
};

// Writes all of `data`, waiting for room as needed; false when the peer went
// or the time ran out.
bool send_all(int fd, std::string_view data) {
  const auto deadline = Clock::now() + kWriteTime;
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    return false;
  }
  return true;
}

void answer(int fd, std::string_view status, std::string_view body, std::string_view type) {
  auto text = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n{}",
      status, type, body.size(), body);
  send_all(fd, text);
}

// Where a request head ends (after its blank line), or npos.
std::size_t head_end(const std::string& head) {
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
  Fd stop_signal;
  std::atomic<int> phase{waiting};
  std::thread thread;

  // Raises the stop signal; true when the listener was still waiting.
  bool stop() {
    int expected = waiting;
    const bool was_waiting = phase.compare_exchange_strong(expected, stopped);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_signal.get(), &one, sizeof one);
    return was_waiting;
  }
};

namespace {

using Listener = Listeners::Listener;

// The listener's thread: serves until the redirect has been handed over or
// the stop signal is raised.
void serve_until_done(const std::shared_ptr<Listener>& self, Fd& socket, Config& config) {
  std::vector<Connection> connections;
  auto finish = [&] {
    connections.clear();
    socket.reset();
  };
  while (self->phase.load() == waiting) {
    std::vector<pollfd> polled;
    polled.push_back({self->stop_signal.get(), POLLIN, 0});
    polled.push_back({socket.get(), POLLIN, 0});
    auto next = Clock::now() + kRequestTime;
    for (const auto& c : connections) {
      polled.push_back({c.fd.get(), POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0) + 1));
    if (ready < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) break;

    // Requests in, in the order of the connections.
    std::optional<std::string> redirect;
    for (std::size_t i = 0; i < connections.size() && !redirect; ++i) {
      auto& c = connections[i];
      const short events = polled[i + 2].revents;
      bool done = Clock::now() >= c.deadline;
      if (events != 0) {
        char buffer[4096];
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
        if (n > 0) c.head.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) done = true;
      }
      if (!done && head_end(c.head) != std::string::npos) {
        auto line = request_line(c.head);
        if (!line) {
          answer(c.fd.get(), "400 Bad Request", "", "text/plain; charset=utf-8");
        } else if (line->method != "GET") {
          answer(c.fd.get(), "405 Method Not Allowed", "", "text/plain; charset=utf-8");
        } else if (line->target.empty() || line->target.front() != '/' ||
                   line->target.find('?') == std::string_view::npos) {
          answer(c.fd.get(), "404 Not Found", "", "text/plain; charset=utf-8");
        } else {
          redirect = fmt::format("http://127.0.0.1:{}{}", self->port, line->target);
          int expected = waiting;
          if (self->phase.compare_exchange_strong(expected, delivering))
            answer(c.fd.get(), "200 OK", config.page, "text/html; charset=utf-8");
        }
        done = true;
      } else if (!done && c.head.size() > kMaxHead) {
        answer(c.fd.get(), "431 Request Header Fields Too Large", "", "text/plain; charset=utf-8");
        done = true;
      }
      if (done) c.fd.reset();
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });

    if (redirect) {
      if (self->phase.load() == delivering) {
        connections.clear();
        if (config.callback)
          platform::callback_boundary("the sign-in listener's callback",
                                      [&] { config.callback(self->port, *redirect); });
      }
      break;
    }

    // Every connection waiting, up to one round of the limit.
    for (std::size_t i = 0; polled[1].revents != 0 && i < kMaxConnections; ++i) {
      Fd accepted(::accept4(socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!accepted) break;
      if (connections.size() >= kMaxConnections) connections.erase(connections.begin());
      connections.push_back({std::move(accepted), {}, Clock::now() + kRequestTime});
    }
  }
  finish();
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
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(io_error("Could not open a socket", errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(io_error("Could not bind 127.0.0.1", errno));
  if (::listen(socket.get(), 16) != 0) return std::unexpected(io_error("Could not listen on 127.0.0.1", errno));
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(io_error("Could not read the listening port", errno));

  auto listener = std::make_shared<Listener>();
  listener->port = ntohs(address.sin_port);
  listener->stop_signal = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!listener->stop_signal) return std::unexpected(io_error("Could not make the stop signal", errno));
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
