#pragma once

// Serving requests from this machine: a listening TCP socket on 127.0.0.1
// and one loop that accepts without blocking and reads many connections side
// by side, each into its own buffer and on its own deadline, so that a peer
// that sends nothing, or a byte now and then, holds up no other. What the
// bytes mean is the caller's: a reader looks at everything a connection has
// sent so far and says when it is answered. A connection carries one answer;
// then the server ends its side and reads and drops what the peer still
// sends (for a bounded time) before it closes, since closing with input
// unread would reset the connection and could lose the answer on its way.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaron::loopback_server {

// Owns a file descriptor and closes it when dropped.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset() noexcept;

 private:
  int fd_;
};

struct ListenOptions {
  // 0 lets the system pick a free port.
  std::uint16_t port = 0;
  bool reuse_address = false;
  int backlog = 16;
};

struct Listening {
  Fd socket;  // non-blocking, close-on-exec
  std::uint16_t port = 0;
};

// The step that failed ("Could not open a socket", "Could not bind
// 127.0.0.1", "Could not listen on 127.0.0.1", "Could not read the listening
// port") and the system's error number.
struct ListenError {
  std::string_view step;
  int error = 0;
};

std::expected<Listening, ListenError> listen_on_loopback(const ListenOptions& options);

// What another thread raises to end serve(); raising it again is harmless.
class StopSignal {
 public:
  // One that can never be raised; make() gives a working one.
  StopSignal() = default;
  // The system's error number when no signal can be made.
  static std::expected<StopSignal, int> make();
  void raise() const noexcept;
  int fd() const noexcept { return fd_.get(); }

 private:
  explicit StopSignal(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

struct Limits {
  // Connections read at once (at least one), answered ones being drained
  // included; past it an answered one is closed, else the one open longest,
  // unanswered.
  std::size_t connections = 16;
  // A connection is done once it has sent nothing for `quiet` (from its
  // accept or its last bytes) or `whole` after its accept, whichever is
  // first.
  std::chrono::milliseconds quiet{1000};
  std::chrono::milliseconds whole{1000};
  // After its answer, a connection is closed once the peer has ended its
  // side, or after this long at most.
  std::chrono::milliseconds drain{1000};
};

// The bytes taken from a connection at one read; a connection may so hold up
// to this many bytes past what its request needs.
inline constexpr std::size_t kReadChunkBytes = 8'192;

struct Answer {
  // Written at once in one piece. Every answer here is far smaller than a
  // fresh connection's send buffer; what does not fit is cut off rather than
  // waited for, so that no peer that stops reading can hold the loop.
  std::string bytes;
  // serve() ends once it has written this answer.
  bool last = false;
};

// Looks at everything one connection has sent so far. `final`: nothing more
// will come (the peer ended its side, the read failed, or the connection's
// time is up). None: wait for more; when final, the connection is closed
// unanswered.
using Reader = std::function<std::optional<Answer>(std::string_view received, bool final)>;

// Serves the listening socket until the stop signal is raised or a last
// answer has been written; the system's error number when polling or
// accepting fails for good. Accept errors that pass (a connection gone before
// it was taken, a shortage of descriptors or memory) pause accepting for a
// moment. The connections still open are closed on return; the listening
// socket stays open.
std::expected<void, int> serve(const Fd& listening, const StopSignal& stop, const Limits& limits, const Reader& reader);

}  // namespace tessaron::loopback_server
