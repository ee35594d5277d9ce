// The listening socket, the stop signal and the loop that serves the
// connections: one poll over the stop signal, the listening socket and every
// connection being read.

#include "tessaron/loopback-server/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <vector>

namespace tessaron::loopback_server {

namespace {

using Clock = std::chrono::steady_clock;

// How long accepting rests after an error that passes, so that a shortage of
// descriptors does not turn the loop into a spin.
constexpr std::chrono::milliseconds kAcceptPause{25};

struct Connection {
  Fd fd;
  std::string received;
  Clock::time_point accepted;
  Clock::time_point last_bytes;
  // Once answered: when, and from then on its input is dropped.
  std::optional<Clock::time_point> answered;
};

Clock::time_point deadline_of(const Connection& c, const Limits& limits) {
  if (c.answered) return *c.answered + limits.drain;
  return std::min(c.accepted + limits.whole, c.last_bytes + limits.quiet);
}

// Reads and drops what an answered connection's peer still sends; true once
// the peer has ended its side or the connection failed.
bool drained(int fd, std::span<char> chunk) {
  // A few reads a round, so that a large unread request goes quickly.
  for (int i = 0; i < 16; ++i) {
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
  return false;
}

// Accept errors that say nothing about the listening socket itself: a
// connection that went away before it was taken, an interrupted call, or a
// shortage of descriptors or memory that passes.
bool passing_accept_error(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

void write_at_once(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a peer that has gone, or no room: nothing more to do
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int milliseconds_until(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Listening, ListenError> listen_on_loopback(const ListenOptions& options) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(ListenError{"Could not open a socket", errno});
  const int on = 1;
  if (options.reuse_address && ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return std::unexpected(ListenError{"Could not reuse the address", errno});
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(ListenError{"Could not bind 127.0.0.1", errno});
  if (::listen(socket.get(), options.backlog) != 0)
    return std::unexpected(ListenError{"Could not listen on 127.0.0.1", errno});
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(ListenError{"Could not read the listening port", errno});
  return Listening{std::move(socket), ntohs(address.sin_port)};
}

std::expected<StopSignal, int> StopSignal::make() {
  Fd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return std::unexpected(errno);
  return StopSignal(std::move(fd));
}

void StopSignal::raise() const noexcept {
  if (!fd_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
}

std::expected<void, int> serve(const Fd& listening, const StopSignal& stop, const Limits& limits,
                               const Reader& reader) {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  std::array<char, kReadChunkBytes> chunk{};
  auto accepting_from = Clock::now();
  for (;;) {
    const bool accepting = Clock::now() >= accepting_from;
    polled.clear();
    polled.push_back({stop.fd(), POLLIN, 0});
    polled.push_back({accepting ? listening.get() : -1, POLLIN, 0});
    std::optional<Clock::time_point> next;
    if (!accepting) next = accepting_from;
    for (const auto& c : connections) {
      polled.push_back({c.fd.get(), POLLIN, 0});
      const auto deadline = deadline_of(c, limits);
      next = next ? std::min(*next, deadline) : deadline;
    }
    const int ready = ::poll(polled.data(), polled.size(), next ? milliseconds_until(*next) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(errno);
    if (polled[0].revents != 0) return {};

    // Each connection with news: its bytes, its end, or its time running out.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      auto& c = connections[i];
      bool final = now >= deadline_of(c, limits);
      const bool news = polled[i + 2].revents != 0;
      if (c.answered) {
        if (final || (news && drained(c.fd.get(), chunk))) c.fd.reset();
        continue;
      }
      bool peer_ended = false;
      if (news) {
        const ssize_t n = ::recv(c.fd.get(), chunk.data(), chunk.size(), 0);
        if (n > 0) {
          c.received.append(chunk.data(), static_cast<std::size_t>(n));
          c.last_bytes = now;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          final = true;
          peer_ended = true;
        }
      }
      if (!news && !final) continue;
      auto answer = reader(c.received, final);
      if (answer) {
        write_at_once(c.fd.get(), answer->bytes);
        if (answer->last) return {};
        if (!peer_ended) {
          // The answer goes out with the end of our side; the rest of the
          // request is read and dropped until the peer ends its own.
          ::shutdown(c.fd.get(), SHUT_WR);
          c.answered = now;
          continue;
        }
      }
      if (answer || final) c.fd.reset();
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });

    // The connections waiting to be taken, up to one round of the bound.
    for (std::size_t i = 0; accepting && polled[1].revents != 0 && i < limits.connections; ++i) {
      Fd accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!accepted) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) break;
        if (!passing_accept_error(error)) return std::unexpected(error);
        if (error != EINTR) {
          accepting_from = Clock::now() + kAcceptPause;
          break;
        }
        continue;
      }
      if (connections.size() >= std::max<std::size_t>(limits.connections, 1)) {
        auto answered = std::find_if(connections.begin(), connections.end(),
                                     [](const Connection& c) { return c.answered.has_value(); });
        connections.erase(answered != connections.end() ? answered : connections.begin());
      }
      const auto at = Clock::now();
      connections.push_back({std::move(accepted), {}, at, at, std::nullopt});
    }
  }
}

}  // namespace tessaron::loopback_server
