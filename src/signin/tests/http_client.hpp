#pragma once

// What the sign-in tests reach a loopback listener with: curl for a browser's
// request, and a raw TCP client on 127.0.0.1 for what curl will not send (an
// idle connection, a malformed request), to see whether a port is closed, and
// to try to take a listener's port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "tessaron/test-support/loopback.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace tessaron::signin::testing {

// The body curl gets for a GET of the URL; none when curl fails (no
// connection, an HTTP error status, or no answer within 10 s).
inline std::optional<std::string> curl_get(const std::string& url) {
  return test_support::output_of({"curl", "--silent", "--fail", "--max-time", "10", url}, std::chrono::seconds(15));
}

// A TCP connection to 127.0.0.1; closed when dropped.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = test_support::connect_loopback(port);
    if (fd_ < 0) error_ = errno;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int error() const { return error_; }

  bool send(const std::string& data) {
    return fd_ >= 0 && ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

  // Everything until the peer closes; none when it has not closed by then.
  std::optional<std::string> read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return out;
      if (n < 0) return std::nullopt;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The status line of the answer to `request`, sent on a connection of its own.
inline std::string status_of(std::uint16_t port, const std::string& request) {
  RawClient client(port);
  if (!client.connected() || !client.send(request)) return "no connection";
  auto answer = client.read_to_end();
  if (!answer) return "no answer";
  return answer->substr(0, answer->find("\r\n"));
}

// True once a connection to the port is refused, within 5 s (a listener
// closes its socket just after handing over its redirect).
inline bool port_closed(std::uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    RawClient probe(port);
    if (!probe.connected() && probe.error() == ECONNREFUSED) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True when another socket cannot bind `port` on 127.0.0.1 because it is in
// use (what a local process would try in order to catch the redirect).
inline bool port_held(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  ::close(fd);
  return !bound && error == EADDRINUSE;
}

}  // namespace tessaron::signin::testing
