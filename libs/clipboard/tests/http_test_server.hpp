/*
 * Accepts loopback connections on a background thread and replies to each request from a table
 * that the test fills in through answer(). The constructor has the system pick the port, so a test
 * builds its addresses with url() after construction. Answers and hit counts are shared between
 * the test's thread and the serving thread under one mutex, so answers may be added or replaced
 * while the server runs. The destructor wakes the thread out of its wait and joins it before the
 * listening socket is closed.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one thread, one connection
// at a time, a fixed answer per request path, the connection closed after
// every answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace tessaron::clipboard::testing {

struct Answer {
  // Status line and headers, each ending in "\r\n"; the blank line is added.
  std::string head;
  // The body: `body` itself, or `body_size` bytes of 'x' when `body` is empty.
  std::string body;
  std::uint64_t body_size = 0;
  // Keep the connection open after the answer until the client closes it.
  bool keep_alive = false;
};

class HttpTestServer {
 public:
  HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // The socket listens before the constructor returns, so a client may connect even before the
    // thread reaches accept().
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
      throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  ~HttpTestServer() {
    // Set before the shutdown, so that when accept() fails because of it, serve() reads true and
    // returns instead of trying again.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  void answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // How many requests asked for `path`.
  int hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }

  // A port on 127.0.0.1 where nothing listens.
  static std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, so path is "/a"; a query string
    // would stay part of it.
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);

    Answer answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", {}, 0};
    {
      std::lock_guard lock(mutex_);
      ++hits_[path];
      // The answer is copied out, so the mutex is not held during a send that may block.
      if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    if (!send_all(fd, answer.head + (answer.keep_alive ? "\r\n" : "Connection: close\r\n\r\n"))) return;
    if (!send_body(fd, answer)) return;
    if (answer.keep_alive) {
      // Each recv() waits at most 5 seconds, so a client that stays silent without closing does
      // not hold the thread for good; whatever it sends meanwhile is thrown away.
      timeval wait{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
  }

  static bool send_body(int fd, const Answer& answer) {
    if (!answer.body.empty()) return send_all(fd, answer.body);
    // Sent in blocks so that a large body_size needs no buffer of its size: 100,000 bytes go out
    // as 65,536 and then 34,464.
    const std::string block(65'536, 'x');
    std::uint64_t left = answer.body_size;
    while (left > 0) {
      const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
      if (!send_all(fd, std::string_view(block).substr(0, n))) return false;
      left -= n;
    }
    return true;
  }

  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // With MSG_NOSIGNAL a client that has gone away makes send() fail instead of raising
      // SIGPIPE, which would end the test program.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

}  // namespace tessaron::clipboard::testing
