// The bridge over real loopback sockets: exact request bytes in, exact
// answers out (status line, every header line, body), the byte limits, the
// gate and the routes, the read timeout and the whole-request deadline, a
// peer that resets, and the shared state the website route changes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/extension_bridge/bridge.hpp"
#include "tessaron/test-support/loopback.hpp"

namespace tessaron::extension_bridge {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Drives a running bridge as a client would: each test connects to its loopback port, sends exact
// bytes and compares everything that comes back until the bridge closes. The Socket fixture starts
// a fresh bridge per test and shares the state and a fake clock with it, so tests can read or
// change what the bridge sees. exchange() carries one request built by request() or website(),
// while tests about timing, cut-off input or resets handle the descriptor themselves. The expected
// answers embed this origin, and the gate compares it exactly.
const std::string kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

int connect_to(std::uint16_t port) {
  const int fd = tessaron::test_support::connect_loopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect to the bridge");
  return fd;
}

void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a
    // closed connection into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the bridge may close before reading everything
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the bridge writes until it closes the connection.
std::string read_to_end(int fd, std::chrono::milliseconds timeout = 5s) {
  std::string out;
  // One deadline for the whole answer: each poll gets only the time left, so a slow trickle of
  // bytes cannot stretch the wait.
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the bridge did not close the connection; so far: " << out;
      return out;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is the bridge's orderly close and a negative value an error such as a reset. Both
    // return what came so far, so an answer cut off by a reset fails the caller's comparison.
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string answer_of(std::string_view status, std::string_view body = "{}") {
  return "HTTP/1.1 " + std::string(status) + "\r\nAccess-Control-Allow-Origin: " + kOrigin +
         "\r\nVary: Origin\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// These are built when the program starts, in the order they stand in, so kOrigin has to stay
// above them; otherwise answer_of() would read a string not yet constructed.
const std::string kNoContent = answer_of("204 No Content");
const std::string kBadRequest = answer_of("400 Bad Request");
const std::string kForbidden = answer_of("403 Forbidden");
const std::string kNotFound = answer_of("404 Not Found");
const std::string kConflict = answer_of("409 Conflict");

class Socket : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so tests do not collide with a running bridge or
    // with each other.
    bridge = std::make_unique<Bridge>(state, Settings{0, kOrigin, clock});
    ASSERT_TRUE(bridge->start());
    // The port is known only once the bridge listens, and the gate expects it in the Host header,
    // so `host` can be built only after this wait.
    auto listening = bridge->wait_listening(5s);
    ASSERT_TRUE(listening);
    port = *listening;
    host = "127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (bridge) bridge->stop();
  }

  // One connection: the bytes sent at once, the whole answer read.
  std::string exchange(std::string_view bytes) {
    const int fd = connect_to(port);
    // The sending side stays open afterwards, so a request that is not complete is answered only
    // when the bridge's timeout ends it.
    send_bytes(fd, bytes);
    std::string out = read_to_end(fd);
    ::close(fd);
    return out;
  }

  // A request through the gate; `extra` are further header lines (each with
  // its CR LF).
  std::string request(std::string_view method, std::string_view path, std::optional<std::string_view> body = {},
                      std::string_view extra = {}) const {
    // `extra` comes after the good Host and Origin, so a header repeated in it is the later of the
    // two.
    std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + host +
                      "\r\nOrigin: " + kOrigin + "\r\n" + std::string(extra);
    // Without a body there is no Content-Length at all, which leaves room for one in `extra`; an
    // empty body, by contrast, sends Content-Length: 0.
    if (body) out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
    return out + "\r\n" + std::string(body.value_or(""));
  }

  // Computed from the state at the moment of the call, so compare it before the state or the clock
  // moves on.
  std::string status_answer() { return answer_of("200 OK", json::dump(to_json(current_status(*state, *clock)))); }

  // Integration on, a fresh extension report with both permissions and
  // detection switched on.
  void enable_detection() {
    // Integration and the extension's report must come before set_enabled(), which refuses without
    // them.
    state->set_clipboard_integration_enabled(true);
    // A failed ASSERT leaves only this helper, not the calling test, which would go on with
    // detection off.
    ASSERT_EQ(exchange(request("POST", "/website/extension-status",
                               R"({"siteAccessGranted":true,"contentScriptRegistered":true})")),
              kNoContent);
    ASSERT_TRUE(set_enabled(*state, true, *clock));
  }
  std::string website(std::string_view fields) {
    // The epoch is read when the text is built, so build the request after any step that raises
    // it.
    return request("POST", "/website",
                   R"({"epoch":)" + std::to_string(state->website_epoch()) + "," + std::string(fields) + "}");
  }
  std::vector<app::state::PendingWebsiteReport> pending() {
    // Returns a copy and lets the lock go on return, so the bridge's threads can take it for the
    // next request.
    auto inner = state->inner()->lock();
    return (inner ? *inner : inner.error().guard())->pending_website_reports;
  }

  // Governs the age of extension reports and contacts. The read timeout and the request deadline
  // run in real time even though this clock stands still, which is why their tests really wait.
  std::shared_ptr<platform::fake::Clock> clock = std::make_shared<platform::fake::Clock>();
  std::shared_ptr<app::state::AppState> state = std::make_shared<app::state::AppState>(nullptr);
  std::unique_ptr<Bridge> bridge;
  std::uint16_t port = 0;
  std::string host;
};

// The gate comes before the routes: an unknown path without an Origin is 403, not 404. Host and
// Origin values are compared letter by letter, after white space around them is dropped, while
// header names match in any case. In the request line a vertical tab and a no-break space separate
// pieces like blanks, and a fourth piece is ignored.
TEST_F(Socket, GateAndRoutes) {
  // Starts with the CR LF that ends the line before it, so it can follow a request line or a Host
  // value directly.
  const std::string bare = "\r\nOrigin: " + kOrigin + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string answer;  // empty: the status JSON with 200
  } cases[] = {
      {"preflight /website", request("OPTIONS", "/website"), kNoContent},
      {"preflight /website/status", request("OPTIONS", "/website/status"), kNoContent},
      {"preflight /website/extension-status", request("OPTIONS", "/website/extension-status"), kNoContent},
      {"preflight with a final slash", request("OPTIONS", "/website/"), kNotFound},
      {"preflight with a query", request("OPTIONS", "/website?x=1"), kNotFound},
      {"method in lower case", request("options", "/website"), kNotFound},
      {"GET of the status", request("GET", "/website/status"), kNotFound},
      {"PUT", request("PUT", "/website", "{}"), kNotFound},
      {"unknown path", request("POST", "/websites"), kNotFound},
      {"status", request("POST", "/website/status"), ""},
      {"no Origin", "POST /website/status HTTP/1.1\r\nHost: " + host + "\r\n\r\n", kForbidden},
      {"no Host on a preflight", "OPTIONS /website HTTP/1.1" + bare + "\r\n", kForbidden},
      {"no Origin on an unknown path", "GET /nothing HTTP/1.1\r\nHost: " + host + "\r\n\r\n", kForbidden},
      {"Host localhost", "OPTIONS /website HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + bare + "\r\n",
       kForbidden},
      {"Host without the port", "OPTIONS /website HTTP/1.1\r\nHost: 127.0.0.1" + bare + "\r\n", kForbidden},
      {"Origin in other letter case", "OPTIONS /website HTTP/1.1\r\nHost: " + host +
                                          "\r\nOrigin: Chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n\r\n",
       kForbidden},
      {"Origin with a final slash",
       "OPTIONS /website HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + kOrigin + "/\r\n\r\n", kForbidden},
      {"header names in any case",
       "OPTIONS /website HTTP/1.1\r\nhOST:  " + host + " \r\nORIGIN:\t" + kOrigin + "\r\n\r\n", kNoContent},
      {"the last Origin wins", request("OPTIONS", "/website", {}, "Origin: https://evil.example\r\n"), kForbidden},
      {"the last Host wins", "OPTIONS /website HTTP/1.1\r\nHost: localhost\r\nHost: " + host + bare + "\r\n",
       kNoContent},
      {"runs of white space in the request line",
       "POST \t /website/status\x0B\xC2\xA0HTTP/1.1 extra\r\nHost: " + host + bare + "\r\n", ""},
      {"bare line feeds", "POST /website/status HTTP/1.1\nHost: " + host + "\nOrigin: " + kOrigin + "\n\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The status is worked out per case, although none of these requests changes what it shows.
    EXPECT_EQ(exchange(c.bytes), c.answer.empty() ? status_answer() : c.answer);
  }
}

// Each request breaks one rule and is otherwise acceptable. "+2" comes with a fitting two-byte
// body, so only the sign is at fault, and 18446744073709551616 is one more than 64 bits hold. The
// head cut short ends its last header line but lacks the empty line.
TEST_F(Socket, MalformedRequests) {
  // Begins with the end of the request line; the case with an empty request line drops those two
  // bytes and puts its own CR LF in front.
  const std::string gate = "\r\nHost: " + host + "\r\nOrigin: " + kOrigin + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"HTTP/1.0", "POST /website/status HTTP/1.0" + gate + "\r\n"},
      {"version in lower case", "POST /website/status http/1.1" + gate + "\r\n"},
      {"two pieces", "POST /website/status" + gate + "\r\n"},
      {"an empty request line", "\r\n" + gate.substr(2) + "\r\n"},
      {"bad UTF-8 in the request line", "POST /website/status\xFF HTTP/1.1" + gate + "\r\n"},
      {"bad UTF-8 in a header line", "POST /website/status HTTP/1.1" + gate + "X-Name: \xC3\x28\r\n\r\n"},
      {"a header line without a colon", "POST /website/status HTTP/1.1" + gate + "Broken header\r\n\r\n"},
      {"white space alone on a line", "POST /website/status HTTP/1.1" + gate + " \r\n\r\n"},
      {"the head cut short", "POST /website/status HTTP/1.1" + gate},
      {"Content-Length not a number", request("POST", "/website/status", {}, "Content-Length: abc\r\n")},
      {"Content-Length with a sign", request("POST", "/website/status", {}, "Content-Length: +2\r\n") + "{}"},
      {"Content-Length negative", request("POST", "/website/status", {}, "Content-Length: -1\r\n")},
      {"Content-Length past 64 bits",
       request("POST", "/website/status", {}, "Content-Length: 18446744073709551616\r\n")},
      {"a body cut short", request("POST", "/website/status", {}, "Content-Length: 10\r\n") + "{}"},
      {"extension status without a body", request("POST", "/website/extension-status")},
      {"extension status with a body that is not UTF-8", request("POST", "/website/extension-status", "\xFF\xFE")},
      {"extension status with a key given twice",
       request("POST", "/website/extension-status",
               R"({"siteAccessGranted":true,"siteAccessGranted":false,"contentScriptRegistered":true})")},
      {"website report without Content-Length", request("POST", "/website")},
      {"website report with Content-Length 0", request("POST", "/website", {}, "Content-Length: 0\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Done by hand rather than through exchange(): closing only the sending side ends a cut-short
    // request at once instead of at the read timeout, and the answer can still be received.
    const int fd = connect_to(port);
    send_bytes(fd, c.bytes);
    ::shutdown(fd, SHUT_WR);  // what is missing never comes
    EXPECT_EQ(read_to_end(fd), kBadRequest);
    ::close(fd);
  }
  // A status request needs no body: one that is not UTF-8 is no body.
  EXPECT_EQ(exchange(request("POST", "/website/status", "\xFF\xFE")), status_answer());
}

TEST_F(Socket, ByteLimitsOfTheLineAndTheHead) {
  // The length includes the CR LF. For 256 that is 26 bytes of start, 228 of "x" and 2 of line
  // end. The fill is a fourth piece of the request line, which the bridge ignores, so length alone
  // decides.
  const auto line_of = [](std::size_t length) {
    std::string line = "OPTIONS /website HTTP/1.1 ";
    return line + std::string(length - line.size() - 2, 'x') + "\r\n";
  };
  const std::string gate = "Host: " + host + "\r\nOrigin: " + kOrigin + "\r\n";
  const auto head_of = [&](std::size_t length) {
    const std::string start = "OPTIONS /website HTTP/1.1\r\n" + gate + "X-Fill: ";
    // The 4 bytes taken off are the CR LF of the fill line and that of the empty line. The fill
    // sits in a header, so the request line stays far below its own limit.
    return start + std::string(length - start.size() - 4, 'f') + "\r\n\r\n";
  };
  // Makes sure the helpers hit the limits exactly; an error of one byte in them would make the
  // checks below meaningless.
  ASSERT_EQ(line_of(256).size(), 256u);
  ASSERT_EQ(head_of(4096).size(), 4096u);
  EXPECT_EQ(exchange(line_of(256) + gate + "\r\n"), kNoContent);
  // The head as a whole is still far under 4,096 bytes here, so this refusal can come only from
  // the limit on the line.
  EXPECT_EQ(exchange(line_of(257) + gate + "\r\n"), kBadRequest);
  EXPECT_EQ(exchange(line_of(10'000) + gate + "\r\n"), kBadRequest);
  EXPECT_EQ(exchange(head_of(4096)), kNoContent);
  EXPECT_EQ(exchange(head_of(4097)), kBadRequest);
  EXPECT_EQ(exchange(head_of(64 * 1024)), kBadRequest);
}

// Refused after its first bytes, a request far longer than the limits still
// gets its whole answer every time: the bridge reads and drops the rest
// instead of closing with input unread, which would reset the connection
// under the answer.
TEST_F(Socket, AnOverlongRequestIsAnsweredEveryTime) {
  // One MiB against a limit of 256 bytes: the bridge can refuse long before the client has
  // finished sending.
  const std::string line = "OPTIONS /website HTTP/1.1 " + std::string(1 << 20, 'x') + "\r\n\r\n";
  int answered = 0;
  // Whether unread input would reset the connection depends on timing, so one good round would
  // prove little.
  for (int i = 0; i < 50; ++i) {
    // As a browser sends it: the whole request first, then the answer is
    // read up to the bridge's end of the connection; a reset anywhere fails.
    const int fd = connect_to(port);
    std::string_view rest = line;
    int error = 0;
    while (!rest.empty() && error == 0) {
      // send_bytes() is not used because it swallows errors, and a reset during sending has to
      // fail this test.
      const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0) error = errno;
      else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string got;
    char buffer[4096];
    // Starting n at 1 lets the loop begin; it ends at 0, the orderly close, or on an error. After
    // a failed send nothing is read, so the first error is the one reported.
    for (ssize_t n = 1; n > 0 && error == 0;) {
      n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0) error = errno;
      else got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(error, 0) << "round " << i << ": " << std::strerror(error) << " after " << got.size() << " bytes";
    // Counts a round only when no error occurred and the answer is complete.
    answered += error == 0 && got == kBadRequest ? 1 : 0;
  }
  EXPECT_EQ(answered, 50);
  EXPECT_EQ(exchange(request("OPTIONS", "/website")), kNoContent) << "the bridge still serves";
}

TEST_F(Socket, BodyLimit) {
  // Exactly the limit is accepted. The status route makes no use of the body, so blanks will do.
  EXPECT_EQ(exchange(request("POST", "/website/status", std::string(24'576, ' '))), status_answer());

  // 24,577 is refused on the head alone: the answer comes at once, before
  // any body byte is sent (a bridge waiting for the body would answer only
  // after its one-second read timeout).
  const int fd = connect_to(port);
  // No body is passed, so request() adds no Content-Length and the one given here stands alone.
  send_bytes(fd, request("POST", "/website/status", {}, "Content-Length: 24577\r\n"));
  const auto sent = SteadyClock::now();
  EXPECT_EQ(read_to_end(fd), kBadRequest);
  EXPECT_LT(SteadyClock::now() - sent, 900ms);
  ::close(fd);
}

TEST_F(Socket, ReadTimeoutAndWholeRequestDeadline) {
  // Nothing sent: one read waits one second.
  {
    const int fd = connect_to(port);
    const auto start = SteadyClock::now();
    EXPECT_EQ(read_to_end(fd), kBadRequest);
    const auto waited = SteadyClock::now() - start;
    // The bridge counts from its accept, which may come slightly before `start`, hence a little
    // less than one second. The upper bound lies under the two-second deadline, so it is the read
    // timeout that is seen here.
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 1900ms);
    ::close(fd);
  }
  // A byte every 400 ms never trips the read timeout; the request as a
  // whole ends two seconds after it was accepted.
  {
    const int fd = connect_to(port);
    const auto start = SteadyClock::now();
    std::string answer;
    // Sends from a second thread so that this one can receive the answer and note when it comes.
    std::thread drip([&] {
      const std::string text = request("POST", "/website/status");
      for (char c : text) {
        pollfd closed{fd, POLLIN, 0};
        // The poll serves as the 400 ms pause and also wakes early once the bridge answers or
        // closes. It only looks; the bytes are left for the reading thread.
        if (::poll(&closed, 1, 400) != 0) return;  // the answer came
        // The request is over 100 bytes long and would take more than 40 s at this pace, so it
        // cannot be complete when the deadline strikes.
        send_bytes(fd, std::string_view(&c, 1));
      }
    });
    answer = read_to_end(fd, 10s);
    const auto waited = SteadyClock::now() - start;
    // Joined before the close, so the thread cannot poll or write a descriptor that is no longer
    // open.
    drip.join();
    EXPECT_EQ(answer, kBadRequest);
    // Well above one second, which rules out the read timeout as the cause.
    EXPECT_GE(waited, 1950ms);
    EXPECT_LT(waited, 3500ms);
    ::close(fd);
  }
}

TEST_F(Socket, APeerThatResetsNeitherEndsTheProcessNorTheBridge) {
  // SIGPIPE would end this test program: nothing here ignores it.
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_to(port);
    send_bytes(fd, "POST /website/status HTTP/1.1\r\nHo");
    // Lingering switched on with zero seconds makes close() send a reset instead of an orderly
    // end, so the bridge meets an error in the middle of a header.
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  const int silent = connect_to(port);  // connects and goes at once
  ::close(silent);
  // A full answer after all the resets shows that the bridge still accepts and serves.
  EXPECT_EQ(exchange(request("POST", "/website/status")), status_answer());
}

// Connections that have not sent a whole request are read side by side, each
// on its own deadline: opened first, none of them delays the extension's
// status request. (Read one after another, 32 silent ones would hold it for
// 32 s, and 16 that send a byte now and then for 2 s each.)
TEST_F(Socket, UnfinishedRequestsDoNotDelayTheStatusRequest) {
  const struct {
    const char* name;
    int connections;
    bool dribble;
  } cases[] = {
      {"32 silent connections", 32, false},
      {"16 clients sending a byte every 250 ms", 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the first connect, so the time measured from here covers the whole life of the
    // held connections.
    const auto opened = SteadyClock::now();
    std::vector<int> held;
    for (int i = 0; i < c.connections; ++i) held.push_back(connect_to(port));
    // Ends the sending thread early; without it that thread would go on through the whole request
    // at 250 ms a byte.
    std::atomic<bool> answered{false};
    std::thread dribbler;
    if (c.dribble) {
      dribbler = std::thread([&] {
        const std::string text = request("POST", "/website/status");
        for (std::size_t i = 0; i < text.size() && !answered; ++i) {
          // One byte to every held connection per round keeps each within its read timeout, so
          // only the deadline for the whole request ends them. Those already closed just make
          // send_bytes() return.
          for (int fd : held) send_bytes(fd, text.substr(i, 1));
          std::this_thread::sleep_for(250ms);
        }
      });
    }
    std::this_thread::sleep_for(100ms);  // all of them accepted, the dribblers started

    const int fd = connect_to(port);
    const auto sent = SteadyClock::now();
    send_bytes(fd, request("POST", "/website/status"));
    // The generous limit lets a bridge that reads one connection after another show up as a
    // measured delay rather than as a missing answer.
    const std::string answer = read_to_end(fd, 60s);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - sent);
    const auto since_opened = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - opened);
    answered = true;
    ::close(fd);
    std::printf("%s: the status request was answered in %lld ms\n", c.name, static_cast<long long>(waited.count()));
    EXPECT_EQ(answer, status_answer());
    // Within their one-second read limit, the others are still being read.
    EXPECT_LT(waited, 500ms);
    // Past one second the silent connections would have run into their own timeout, and a quick
    // answer would no longer show that they were being read alongside.
    EXPECT_LT(since_opened, 1s);

    // Must come before the loop below closes the descriptors this thread writes to.
    if (dribbler.joinable()) dribbler.join();
    // Each of the others is answered 400 at its own deadline, or was closed
    // unanswered to make room.
    for (int other : held) {
      // Empty means closed without an answer; otherwise the answer must be whole, since a partial
      // one matches neither.
      const std::string got = read_to_end(other);
      EXPECT_TRUE(got.empty() || got == kBadRequest) << got;
      ::close(other);
    }
  }
}

// A faulty icon costs only the icon and the report is stored without it, whereas a faulty origin
// or a wrong set of keys refuses the whole report. The icon of 16,385 bytes still fits the body
// limit of 24,576, so it does reach the icon check.
TEST_F(Socket, WebsiteReports) {
  enable_detection();
  const std::string prefix(kIconPrefix);
  struct Case {
    const char* name;
    std::string fields;  // after the epoch
    const std::string* answer;
    // None means that nothing may be stored, which is checked even for the refused requests.
    std::optional<std::string> origin;  // what is stored, if anything
    std::optional<std::string> icon;
  } cases[] = {
      {"capitals and the default port", R"("origin":"https://Shop.EXAMPLE:443/","copiedAt":1700000000000)",
       &kNoContent, "https://shop.example", std::nullopt},
      {"a kept port and a null icon", R"("origin":"http://a.example:8080","icon":null,"copiedAt":1)", &kNoContent,
       "http://a.example:8080", std::nullopt},
      {"the bare PNG prefix as icon", R"("origin":"https://a.example","icon":")" + prefix + R"(","copiedAt":1)",
       &kNoContent, "https://a.example", prefix},
      {"a JPEG icon", R"("origin":"https://a.example","icon":"data:image/jpeg;base64,AAAA","copiedAt":1)",
       &kNoContent, "https://a.example", std::nullopt},
      {"an icon of 16,385 bytes",
       R"("origin":"https://a.example","icon":")" + prefix + std::string(16'385 - prefix.size(), 'A') +
           R"(","copiedAt":1)",
       &kNoContent, "https://a.example", std::nullopt},
      {"an extra key", R"("origin":"https://a.example","copiedAt":1,"tab":3)", &kBadRequest, {}, {}},
      {"no copiedAt", R"("origin":"https://a.example")", &kBadRequest, {}, {}},
      {"a path", R"("origin":"https://a.example/page","copiedAt":1)", &kBadRequest, {}, {}},
      {"a user name", R"("origin":"https://me@a.example/","copiedAt":1)", &kBadRequest, {}, {}},
      {"an empty query", R"("origin":"https://a.example/?","copiedAt":1)", &kBadRequest, {}, {}},
      {"a fragment", R"("origin":"https://a.example/#top","copiedAt":1)", &kBadRequest, {}, {}},
      {"another scheme", R"("origin":"ftp://a.example/","copiedAt":1)", &kBadRequest, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (*state->inner()->lock())->pending_website_reports.clear();
    EXPECT_EQ(exchange(website(c.fields)), *c.answer);
    auto stored = pending();
    // Must stop the test on a mismatch, because the lines after it index the first element.
    ASSERT_EQ(stored.size(), c.origin ? 1u : 0u);
    if (c.origin) {
      EXPECT_EQ(stored[0].origin, *c.origin);
      EXPECT_EQ(stored[0].icon, c.icon);
    }
  }

  // A negative epoch is no epoch; one below the current one is refused.
  (*state->inner()->lock())->pending_website_reports.clear();
  // Leaves one known report in the list, so the end of the test can show that the refused ones
  // neither added to it nor replaced it.
  EXPECT_EQ(exchange(website(R"("origin":"https://a.example","copiedAt":1700000000123)")), kNoContent);
  EXPECT_EQ(exchange(request("POST", "/website", R"({"epoch":-1,"origin":"https://a.example","copiedAt":1})")),
            kBadRequest);
  // Subtracting 1 cannot wrap round below zero, because switching detection on has raised the
  // epoch at least once.
  const std::string older = R"({"epoch":)" + std::to_string(state->website_epoch() - 1) +
                            R"(,"origin":"https://a.example","copiedAt":1})";
  EXPECT_EQ(exchange(request("POST", "/website", older)), kConflict);
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].copied_at, 1'700'000'000'123u);
}

TEST_F(Socket, WebsiteReportsNeedDetectionFullyOn) {
  const std::string report = R"("origin":"https://a.example","copiedAt":1)";
  // Body and epoch are right, so the conflict comes from the state alone.
  EXPECT_EQ(exchange(website(report)), kConflict);  // nothing switched on yet
  enable_detection();
  clock->advance(90s);  // the extension's report, exactly 90 s old, still counts
  EXPECT_EQ(exchange(website(report)), kNoContent);
  // Now 90.001 s old: no request or switch changed anything, yet the status computed for the next
  // request is no longer enabled.
  clock->advance(1ms);
  EXPECT_EQ(exchange(website(report)), kConflict);
  EXPECT_EQ(pending().size(), 1u);

  // A report lacking the content script: the list empties and the epoch rises.
  const auto epoch = state->website_epoch();
  // This report is fresh and accepted, but it withdraws one of the two permissions that detection
  // needs.
  EXPECT_EQ(exchange(request("POST", "/website/extension-status",
                             R"({"siteAccessGranted":true,"contentScriptRegistered":false})")),
            kNoContent);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(state->website_epoch(), epoch + 1);
  // website() sends the new epoch here, so the refusal is due to the missing content script and
  // not to an outdated number.
  EXPECT_EQ(exchange(website(report)), kConflict);

  // Every request that reaches the state refreshes the contact.
  clock->advance(5s);
  EXPECT_EQ(exchange(request("POST", "/website/status")), status_answer());
  EXPECT_EQ((*state->inner()->lock())->extension_last_contact, clock->steady_now());
  clock->advance(5s);
  EXPECT_EQ(exchange(request("OPTIONS", "/website")), kNoContent);
  // A preflight is answered without touching the state, so the contact stays at the status request
  // 5 s earlier.
  EXPECT_EQ((*state->inner()->lock())->extension_last_contact, clock->steady_now() - 5s);
}

TEST_F(Socket, APoisonedLockChangesNothing) {
  enable_detection();
  try {
    auto guard = state->inner()->lock();
    // The guard is still held when the exception unwinds, and that marks the lock as poisoned for
    // every later holder.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const auto epoch = state->website_epoch();
  // Written out in full to pin the key order as well. Integration still reads true because it is
  // not behind this lock, while everything taken from the extension's report reads false although
  // one is stored.
  EXPECT_EQ(exchange(request("POST", "/website/status")),
            answer_of("200 OK", R"({"enabled":false,"clipboardIntegrationEnabled":true,"sourceAttributionEnabled":false,)"
                                R"("sourceWebsiteEnabled":false,"extensionConnected":false,"siteAccessGranted":false,)"
                                R"("contentScriptRegistered":false,"websiteSetupReady":false,"epoch":)" +
                                    std::to_string(epoch) + "}"));
  // The extension gets its usual 204, although nothing of this report is kept.
  EXPECT_EQ(exchange(request("POST", "/website/extension-status",
                             R"({"siteAccessGranted":false,"contentScriptRegistered":false})")),
            kNoContent);
  EXPECT_EQ(state->website_epoch(), epoch);
  // With the lock poisoned the extension counts as unconnected, so detection is off for this
  // decision whatever the epoch.
  EXPECT_EQ(exchange(website(R"("origin":"https://a.example","copiedAt":1)")), kConflict);
  EXPECT_TRUE(pending().empty());
  // Takes the guard out of the error to look at the data behind the poisoned lock.
  auto guard = state->inner()->lock().error().into_inner();
  ASSERT_TRUE(guard->last_extension_report);
  // Still true from enable_detection(); the report sent above said false and would have replaced
  // it.
  EXPECT_TRUE(guard->last_extension_report->content_script_registered);
}

TEST(Listener, APortInUseLeavesTheProgramWithoutTheBridge) {
  // Set up before either bridge exists, so that the warning logged while the second one starts is
  // caught.
  app::testing::LogCapture log;
  auto state = std::make_shared<app::state::AppState>(nullptr);
  Bridge first(state, Settings{0, kOrigin, nullptr});
  ASSERT_TRUE(first.start());
  auto port = first.wait_listening(5s);
  ASSERT_TRUE(port);
  // Given the port that the first bridge has just obtained and still holds, which makes the clash
  // certain.
  Bridge second(state, Settings{*port, kOrigin, nullptr});
  // start() succeeds even though the port is taken. The failure shows only in wait_listening(),
  // which gives none, and in the log, so start-up does not fail for want of the bridge.
  ASSERT_TRUE(second.start());
  EXPECT_FALSE(second.wait_listening(5s));
  EXPECT_NE(log.text().find("tessaron::source_website|warning|Source website bridge unavailable: Address already in use"),
            std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace tessaron::extension_bridge
