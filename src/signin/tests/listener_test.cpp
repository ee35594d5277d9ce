// The loopback listener on real sockets: what counts as the redirect, what
// it answers to everything else, and how it ends.

#include "tessaron/signin/loopback.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_client.hpp"

namespace tessaron::signin::loopback {
namespace {

using testing::curl_get;
using testing::port_closed;
using testing::port_held;
using testing::RawClient;
using testing::status_of;

// Runs real listeners with a check and a callback that mostly record what they are given. Both run
// on a listener's thread, so the vectors they fill are guarded by the mutex. A test starts a
// listener, talks to it with curl or a raw socket, waits for port_closed where a redirect was
// accepted, and only then reads the calls, because the socket closes after the callback returns.
// The last test does without the fixture, since it has to destroy the listeners itself.
class Listener : public ::testing::Test {
 protected:
  // The check passes every redirect but those whose URL contains "refuse",
  // and hands the callback the URL.
  std::uint16_t start(std::string page = "<p>signed in</p>") {
    auto port = listeners.start({std::move(page),
                                 [this](const std::string& url) -> std::optional<std::string> {
                                   std::lock_guard lock(mutex);
                                   // Noted before the verdict, so refused URLs are kept as well.
                                   checked.push_back(url);
                                   if (url.find("refuse") != std::string::npos) return std::nullopt;
                                   return url;
                                 },
                                 [this](std::uint16_t own, const std::string& url) {
                                   std::lock_guard lock(mutex);
                                   calls.push_back({own, url});
                                 }});
    // The message is evaluated only when the expectation fails, which matters because error() may
    // not be read from a result that holds a port. A failed start gives 0.
    EXPECT_TRUE(port.has_value()) << port.error();
    return port.value_or(0);
  }
  // Returns a copy made under the lock, so a test can inspect it while listeners still run.
  std::vector<std::pair<std::uint16_t, std::string>> seen() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::vector<std::string> checked;
  std::vector<std::pair<std::uint16_t, std::string>> calls;
  // Last, so that it goes first: its threads may still be calling back.
  Listeners listeners;
};

TEST_F(Listener, AnswersTheRedirectWithThePageCallsBackOnceAndCloses) {
  const auto port = start("<html>page</html>");
  ASSERT_NE(port, 0);
  const auto base = "http://127.0.0.1:" + std::to_string(port);

  EXPECT_EQ(curl_get(base + "/done?code=a%20b&state=s"), std::optional<std::string>("<html>page</html>"));
  ASSERT_TRUE(port_closed(port));
  auto got = seen();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, port);
  // The target arrives as it was sent, with %20 undecoded. The listener puts only the scheme,
  // address and port in front.
  EXPECT_EQ(got[0].second, base + "/done?code=a%20b&state=s");

  EXPECT_EQ(curl_get(base + "/done?code=again"), std::nullopt);
  // Once the redirect is accepted the listener no longer counts as waiting, so there is nothing to
  // stop.
  EXPECT_FALSE(listeners.stop(port).has_value());
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(Listener, TheAnswerIsAPlainHttpOkWithTheExactPage) {
  const auto port = start("<b>\xc3\xa9</b>");
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("GET /?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // This returns only when the server closes the connection, so it also shows that the answer ends
  // that way.
  auto answer = client.read_to_end();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(answer->find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // The length counts bytes, not characters: 3 for the opening tag, 2 for the accented letter in
  // UTF-8 and 4 for the closing tag make 9.
  EXPECT_NE(answer->find("\r\nContent-Length: 9\r\n"), std::string::npos);
  EXPECT_EQ(answer->substr(answer->find("\r\n\r\n") + 4), "<b>\xc3\xa9</b>");
}

// Only an HTTP GET of a path with a query is the redirect: a browser's
// pre-connection, its favicon request and stray requests before it neither
// end the listener nor reach the callback.
TEST_F(Listener, EverythingBeforeTheRedirectIsAnsweredAndLeftAlone) {
  const auto port = start();
  // Kept open and silent to the end, to show that one quiet connection does not block the others.
  RawClient idle(port);
  ASSERT_TRUE(idle.connected());
  { RawClient gone_at_once(port); }

  // The request line's form is judged first, then the method, then the target. Without a version
  // there is just one space, hence 400. A full URL as target does not start with a slash, hence
  // 404. Bare newlines also end a head, so "hello" is answered rather than waited on.
  const struct {
    const char* request;
    const char* status;
  } cases[] = {
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET http://127.0.0.1/?code=x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST /?code=x&state=s HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"HEAD /?code=x&state=s HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /?code=x&state=s\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /?code=x&state=s SPDY/3\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"hello\n\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(port, c.request), c.status) << c.request;
  // A request head without end, past the limit.
  RawClient flood(port);
  // 6 + 20000 bytes without a blank line exceed the limit of 16 * 1024 = 16384, so the listener
  // refuses instead of reading on.
  ASSERT_TRUE(flood.send("GET /?" + std::string(20000, 'a')));
  auto refused = flood.read_to_end();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->substr(0, refused->find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(seen().empty());

  // The idle connection is still open, and the real redirect goes through.
  EXPECT_EQ(curl_get("http://127.0.0.1:" + std::to_string(port) + "/?code=x&state=s"),
            std::optional<std::string>("<p>signed in</p>"));
  ASSERT_TRUE(port_closed(port));
  ASSERT_EQ(seen().size(), 1u);
  // An empty text means closed without a byte sent. No value would mean that the connection was
  // still open after two seconds.
  EXPECT_EQ(idle.read_to_end(std::chrono::seconds(2)), std::optional<std::string>(""));
}

// A redirect the check refuses is answered 400 and reaches no callback; the
// listener keeps its port (nobody else can take it) and waits for the one
// that passes.
TEST_F(Listener, ARefusedRedirectIsAnsweredAndTheListenerKeepsItsPort) {
  const auto port = start();
  const auto base = "http://127.0.0.1:" + std::to_string(port);
  RawClient refused(port);
  ASSERT_TRUE(refused.send("GET /?code=x&state=refuse HTTP/1.1\r\n\r\n"));
  auto answer = refused.read_to_end();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(answer->substr(answer->find("\r\n\r\n") + 4), "This is not the redirect this sign-in waits for.\n");
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(port_held(port));

  EXPECT_EQ(curl_get(base + "/?code=y"), std::optional<std::string>("<p>signed in</p>"));
  ASSERT_TRUE(port_closed(port));
  // Held to the end of the test because both vectors are read directly. seen() must not be called
  // from here on, as it locks the same mutex, which is not recursive.
  std::lock_guard lock(mutex);
  // The check saw both URLs in order, while the callback got only the second.
  EXPECT_EQ(checked, (std::vector<std::string>{base + "/?code=x&state=refuse", base + "/?code=y"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, base + "/?code=y");
}

// Neither silent connections nor ones that send a byte now and then hold up
// the redirect.
TEST_F(Listener, SlowConnectionsCannotHoldUpTheRedirect) {
  const auto port = start();
  std::vector<std::unique_ptr<RawClient>> slow;
  // Eight and curl's own stay below the limit of 16, so none is dropped for room and the redirect
  // has to be served beside them.
  for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<RawClient>(port));
  std::atomic<bool> done{false};
  std::thread drip([&] {
    // These 28 bytes at one per 300 ms take about 8.4 s, inside the 10 s a request head may take.
    // Sent whole, it would itself pass the check, so a listener that served connections in turn
    // would deliver "slow".
    const std::string text = "GET /?code=slow HTTP/1.1\r\n\r\n";
    for (std::size_t i = 0; i < text.size() && !done; ++i) {
      for (auto& client : slow) client->send(text.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  EXPECT_EQ(curl_get("http://127.0.0.1:" + std::to_string(port) + "/?code=x"),
            std::optional<std::string>("<p>signed in</p>"));
  done = true;
  drip.join();
  ASSERT_TRUE(port_closed(port));
  ASSERT_EQ(seen().size(), 1u);
  // Shows that the redirect that won was curl's and not a dripped one.
  EXPECT_NE(seen()[0].second.find("/?code=x"), std::string::npos);
}

TEST_F(Listener, ManyIdleConnectionsCannotHoldUpTheRedirect) {
  const auto port = start();
  std::vector<std::unique_ptr<RawClient>> idle;
  // With curl's there are 25 connections against a limit of 16, so the longest open have to give
  // way for the newest to be read.
  for (int i = 0; i < 24; ++i) idle.push_back(std::make_unique<RawClient>(port));
  EXPECT_EQ(curl_get("http://127.0.0.1:" + std::to_string(port) + "/?code=x"),
            std::optional<std::string>("<p>signed in</p>"));
  ASSERT_TRUE(port_closed(port));
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(Listener, AStoppedListenerClosesItsPortAndNeverCallsBack) {
  const auto first = start();
  const auto second = start();
  ASSERT_NE(first, second);
  // An open connection without a request must not keep the stop from finishing.
  RawClient waiting(first);
  ASSERT_TRUE(waiting.connected());

  ASSERT_TRUE(listeners.stop(first).has_value());
  // A single attempt is enough: stop() joins the thread, and the thread closes its socket before
  // it ends.
  RawClient after(first);
  EXPECT_FALSE(after.connected());
  EXPECT_EQ(curl_get("http://127.0.0.1:" + std::to_string(first) + "/?code=x"), std::nullopt);
  // The first stop took the listener off the list, so the second finds none and says so.
  auto again = listeners.stop(first);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "no listener waits on port " + std::to_string(first));

  // The other listener is untouched.
  EXPECT_EQ(curl_get("http://127.0.0.1:" + std::to_string(second) + "/?code=y"),
            std::optional<std::string>("<p>signed in</p>"));
  ASSERT_TRUE(port_closed(second));
  auto got = seen();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, second);
}

TEST(Listeners, DroppingThemStopsEveryListenerWithoutItsCallback) {
  // Raised on the listener's thread if at all, hence atomic. It is declared outside the block so
  // that it outlives the listeners that refer to it.
  std::atomic<int> calls{0};
  std::uint16_t port = 0;
  {
    // Leaving the block runs the destructor, which signals the listener and joins its thread, so
    // nothing can still call back when the count is read.
    Listeners listeners;
    port = listeners
               .start({"page", [](const std::string& url) { return std::optional<std::string>(url); },
                       [&](std::uint16_t, const std::string&) { ++calls; }})
               .value();
    RawClient idle(port);
    ASSERT_TRUE(idle.connected());
  }
  RawClient after(port);
  EXPECT_FALSE(after.connected());
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace tessaron::signin::loopback
