// The serving loop on real loopback sockets, with a line-based reader of the
// tests' own: connections read side by side, each connection's deadlines,
// the bound on connections, the peer's end, the last answer and the stop
// signal.

#include "tessaron/loopback-server/server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaron/test-support/loopback.hpp"

namespace tessaron::loopback_server {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1, closed when dropped.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(test_support::connect_loopback(port)) {}
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Whether every byte went out (a reset fails it).
  bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void end_writing() const { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Everything until the server closes; none when it has not closed in time
  // or the connection was reset.
  std::optional<std::string> read_to_end(std::chrono::milliseconds timeout = 5s) const {
    std::string out;
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      pollfd ready{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return std::nullopt;
      if (n == 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// A line is a request: "got <line>" answers it, and the line "last" ends the
// loop. A connection that is done without a line gets "final <bytes>", unless
// it sent "mute".
std::optional<Answer> line_reader(std::string_view received, bool final) {
  const auto feed = received.find('\n');
  if (feed != std::string_view::npos) {
    const auto line = received.substr(0, feed);
    return Answer{"got " + std::string(line), line == "last"};
  }
  if (!final || received == "mute") return std::nullopt;
  return Answer{"final " + std::string(received)};
}

class Serving : public ::testing::Test {
 protected:
  void serve_with(Limits limits) {
    auto listening = listen_on_loopback({});
    ASSERT_TRUE(listening);
    socket = std::move(listening->socket);
    port = listening->port;
    auto made = StopSignal::make();
    ASSERT_TRUE(made);
    stop = std::move(*made);
    thread = std::thread([this, limits] {
      result = serve(socket, stop, limits, line_reader);
      ended = true;
    });
  }
  void TearDown() override {
    stop.raise();
    if (thread.joinable()) thread.join();
  }

  Fd socket;
  std::uint16_t port = 0;
  StopSignal stop;
  std::thread thread;
  std::expected<void, int> result;
  std::atomic<bool> ended{false};
};

// Each connection waits on its own: with deadlines of half a minute, a
// request behind silent and dribbling connections is still answered at once.
TEST_F(Serving, ConnectionsWithoutARequestHoldUpNoOther) {
  serve_with({16, 30s, 30s});
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 12; ++i) waiting.push_back(std::make_unique<Client>(port));
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<Client>(port));
    waiting.back()->send("par");  // the rest of the line never comes
  }
  Client asking(port);
  asking.send("hello\nand nothing after the line is read");
  EXPECT_EQ(asking.read_to_end(5s), std::optional<std::string>("got hello"));
  for (const auto& w : waiting) EXPECT_EQ(w->read_to_end(50ms), std::nullopt) << "answered early";
}

TEST_F(Serving, AConnectionIsDoneWhenQuietOrWhenItsWholeTimeIsUp) {
  serve_with({16, 500ms, 1200ms});
  // Silent: done after the quiet time.
  {
    Client silent(port);
    const auto start = SteadyClock::now();
    EXPECT_EQ(silent.read_to_end(), std::optional<std::string>("final "));
    EXPECT_GE(SteadyClock::now() - start, 450ms);
  }
  // A byte every 100 ms keeps it from going quiet; the whole time ends it.
  {
    Client dribbling(port);
    const auto start = SteadyClock::now();
    std::atomic<bool> answered{false};
    std::thread drip([&] {
      for (int i = 0; i < 40 && !answered; ++i) {
        dribbling.send("x");
        std::this_thread::sleep_for(100ms);
      }
    });
    auto got = dribbling.read_to_end();
    answered = true;
    drip.join();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->starts_with("final x")) << *got;
    EXPECT_LT(got->size(), 6u + 40u);
    EXPECT_GE(SteadyClock::now() - start, 1150ms);
  }
}

TEST_F(Serving, ThePeersEndIsFinalAndAnUnansweredConnectionIsClosed) {
  serve_with({16, 30s, 30s});
  Client ending(port);
  ending.send("half");
  ending.end_writing();
  EXPECT_EQ(ending.read_to_end(), std::optional<std::string>("final half"));

  Client mute(port);
  mute.send("mute");
  mute.end_writing();
  EXPECT_EQ(mute.read_to_end(), std::optional<std::string>(""));
}

// An answer given before the peer has sent everything arrives whole, with
// the end of the connection, not a reset; a peer that goes on sending and
// never ends its side is closed after the drain time and holds up no other.
TEST_F(Serving, AnEarlyAnswerArrivesWholeAndTheRestIsDropped) {
  serve_with({16, 30s, 30s, 800ms});
  for (int i = 0; i < 10; ++i) {
    Client early(port);
    bool sent = false;
    std::thread sending([&] { sent = early.send("early\n" + std::string(1 << 20, 'r')); });
    auto got = early.read_to_end();
    sending.join();
    EXPECT_TRUE(sent) << "round " << i << ": the connection was reset";
    EXPECT_EQ(got, std::optional<std::string>("got early")) << "round " << i;
  }

  Client lingering(port);
  lingering.send("linger\n");
  const auto answered = SteadyClock::now();
  char buffer[64];
  ASSERT_EQ(::recv(lingering.fd(), buffer, sizeof buffer, 0), 10) << "got linger";
  Client other(port);
  other.send("other\n");
  EXPECT_EQ(other.read_to_end(1s), std::optional<std::string>("got other"));
  // What it still sends is taken and dropped until the drain time is up and
  // the server closes, after which sending fails.
  EXPECT_EQ(lingering.read_to_end(), std::optional<std::string>("")) << "the server's side has ended";
  bool refused = false;
  while (!refused && SteadyClock::now() - answered < 5s) {
    refused = ::send(lingering.fd(), "more", 4, MSG_NOSIGNAL) < 0;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(refused) << "never closed";
  EXPECT_GE(SteadyClock::now() - answered, 750ms);
}

TEST_F(Serving, PastTheBoundTheConnectionOpenLongestIsClosed) {
  serve_with({2, 30s, 30s});
  Client first(port);
  std::this_thread::sleep_for(50ms);
  Client second(port);
  std::this_thread::sleep_for(50ms);
  Client third(port);
  EXPECT_EQ(first.read_to_end(), std::optional<std::string>(""));
  EXPECT_EQ(second.read_to_end(100ms), std::nullopt);
  third.send("still read\n");
  EXPECT_EQ(third.read_to_end(), std::optional<std::string>("got still read"));
  second.send("me too\n");
  EXPECT_EQ(second.read_to_end(), std::optional<std::string>("got me too"));
}

TEST_F(Serving, ALastAnswerEndsTheLoopAndLeavesTheSocketOpen) {
  serve_with({16, 30s, 30s});
  Client waiting(port);
  Client closing(port);
  closing.send("last\n");
  EXPECT_EQ(closing.read_to_end(), std::optional<std::string>("got last"));
  thread.join();
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(waiting.read_to_end(), std::optional<std::string>(""));
  // Still bound and listening, though nobody serves it now.
  Client queued(port);
  EXPECT_TRUE(queued.connected());
}

TEST_F(Serving, TheStopSignalEndsTheLoopAndClosesItsConnections) {
  serve_with({16, 30s, 30s});
  Client waiting(port);
  std::this_thread::sleep_for(50ms);
  stop.raise();
  thread.join();
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(waiting.read_to_end(), std::optional<std::string>(""));
}

TEST(Listen, ABusyPortIsReportedWithTheStep) {
  auto first = listen_on_loopback({});
  ASSERT_TRUE(first);
  EXPECT_NE(first->port, 0);
  for (bool reuse : {false, true}) {
    auto second = listen_on_loopback({first->port, reuse, 128});
    ASSERT_FALSE(second) << "reuse " << reuse;
    EXPECT_EQ(second.error().step, "Could not bind 127.0.0.1");
    EXPECT_EQ(second.error().error, EADDRINUSE);
  }
}

}  // namespace
}  // namespace tessaron::loopback_server
