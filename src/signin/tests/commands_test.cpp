// start_oauth_server and stop_oauth_server through the command surface, with
// curl as the browser that comes back from the sign-in.

#include "tessaron/signin/commands.hpp"

#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_client.hpp"
#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/signin/oauth.hpp"

namespace tessaron::signin {
namespace {

using app::testing::rejection;
using app::testing::reply;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::curl_get;
using testing::port_closed;
using testing::RawClient;
using Json = nlohmann::json;

// Drives start_oauth_server and stop_oauth_server end to end: a test starts a listener by command,
// plays the browser with curl or a raw socket, then looks at the answer, the port recorded in the
// app state, the oauth_token events and the log. The code is delivered on the listener's thread
// after the page has been answered, so tests that expect a delivery wait for port_closed before
// they read events, record or log. The web address here has a path and a query to show that only
// its origin reaches the page.
constexpr const char* kWebApp = "https://app.example.com/any/path?x=1";

class SignIn : public app::testing::CoreFixture {
 protected:
  void SetUp() override {
    // The tests look for debug lines, which a higher level on this logger would drop.
    platform::log::logger("tessaron::commands")->set_level(spdlog::level::debug);
    CoreFixture::SetUp();
  }
  // The commands have to be in the core before the rest of the setup runs, or call() would have
  // nothing to reach.
  void before_setup(app::Core& core) override { install(core); }

  struct Started {
    std::uint16_t port = 0;
    std::string state;
    // The query is appended as it stands, so a caller that needs percent-encoding writes it out.
    std::string url(const std::string& query) const {
      return "http://127.0.0.1:" + std::to_string(port) + "/callback?" + query;
    }
  };

  Started start(const std::string& redirect_url = kWebApp) {
    auto answer = reply(call("start_oauth_server", {{"redirectUrl", redirect_url}}));
    Started started;
    // An ASSERT macro cannot be used in a function that returns a value, so a bad answer is
    // recorded as a failure and the caller goes on with port 0 and an empty state.
    if (!answer.is_object() || !answer.contains("port") || !answer.contains("state")) {
      ADD_FAILURE() << "start answered " << answer.dump();
      return started;
    }
    started.port = answer["port"].get<std::uint16_t>();
    started.state = answer["state"].get<std::string>();
    return started;
  }

  // No value means either that no port is recorded or that the state lock could not be had, so it
  // proves a cleared record only while the lock is healthy. The lock is released on return.
  std::optional<std::uint16_t> recorded() {
    auto inner = state().inner()->lock();
    return inner ? (*inner)->oauth_listener_port : std::nullopt;
  }

  // Picks the oauth_token events in the order they were sent. Each payload goes through its text
  // form so that it compares with the plain Json values the tests write.
  std::vector<Json> tokens() const {
    std::vector<Json> out;
    for (const auto& e : events.events())
      if (e.name == "oauth_token") out.push_back(Json::parse(e.payload.dump()));
    return out;
  }

  app::testing::LogCapture logs;
};

TEST_F(SignIn, StartAnswersAPortAndAFreshStateAndRecordsThePort) {
  auto answer = reply(call("start_oauth_server", {{"redirectUrl", kWebApp}}));
  ASSERT_TRUE(answer.is_object());
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  // The exact list also fails on an additional key, so nothing else can slip into the answer
  // unnoticed.
  EXPECT_THAT(keys, ::testing::ElementsAre("port", "state"));
  const auto port = answer["port"].get<std::uint16_t>();
  const auto state_text = answer["state"].get<std::string>();
  // regex_match has to cover the whole text, so 31 or 33 digits fail as well as upper case.
  EXPECT_TRUE(std::regex_match(state_text, std::regex("[0-9a-f]{32}"))) << state_text;
  EXPECT_GT(port, 0);
  EXPECT_EQ(recorded(), std::optional<std::uint16_t>(port));
  EXPECT_THAT(logs.text(), HasSubstr("tessaron::commands|debug|Starting OAuth server\n"));
  EXPECT_THAT(logs.text(), HasSubstr("tessaron::commands|debug|OAuth server started on port: " + std::to_string(port)));
  // A redirect carrying this state would pass the state check, so it must not be readable in the
  // log.
  EXPECT_THAT(logs.text(), Not(HasSubstr(state_text)));
}

TEST_F(SignIn, TheGoodRedirectGetsThePageAndSendsTheCodeOnce) {
  auto started = start();
  // Form decoding turns %20 into a space and %2B into a plus, giving "The code+1". A bare plus
  // would have come out as a space.
  auto page = curl_get(started.url("code=The%20code%2B1&state=" + started.state));
  EXPECT_EQ(page, oauth::redirect_page("https://app.example.com/sign-in-success"));
  // The listener closes its socket only after its callback has returned, so a refused connection
  // means the event and the record are settled.
  ASSERT_TRUE(port_closed(started.port));

  EXPECT_EQ(tokens(), std::vector<Json>{Json({{"code", "The code+1"}})});
  EXPECT_EQ(recorded(), std::nullopt);
  // The state is still the right one, but the listener is gone: the redirect works once.
  EXPECT_EQ(curl_get(started.url("code=again&state=" + started.state)), std::nullopt);
  EXPECT_EQ(tokens().size(), 1u);
  EXPECT_THAT(logs.text(), HasSubstr("tessaron::commands|debug|OAuth code received\n"));
  // The code must be absent from the log both decoded and as it was spelt in the URL.
  EXPECT_THAT(logs.text(), Not(HasSubstr("The code")));
  EXPECT_THAT(logs.text(), Not(HasSubstr("The%20code")));

  // Nothing is left to stop.
  EXPECT_EQ(reply(call("stop_oauth_server")), Json(nullptr));
}

// Only the redirect that passes the checks ends the sign-in. Anything else
// that looks like one, a stray request from another local process included,
// is answered 400 and sends no event; the listener keeps its port (so that
// process cannot bind it and catch the real redirect) and its record, and
// the reason is logged (never the code). A right state beside a token is
// refused too: only a redirect that passes every check may end the wait.
TEST_F(SignIn, ARefusedRedirectIsAnsweredAndTheListenerWaitsForTheRealOne) {
  // Each query is built from the live state, so a case breaks the rule it names and not the state
  // check by accident. The reason is the text parse_callback gives: the state is judged first,
  // then the token, then the code.
  const struct {
    const char* name;
    std::function<std::string(const std::string& state)> query;
    const char* reason;
  } cases[] = {
      {"a stray request", [](const std::string&) { return std::string("x=1"); },
       "OAuth callback state does not match"},
      {"a wrong state", [](const std::string&) { return "code=secret-code&state=" + std::string(32, '0'); },
       "OAuth callback state does not match"},
      {"state in upper case", [](const std::string& s) {
         // A state made of digits alone does not change in upper case. A "0" is then appended, so
         // the text has 33 characters and is still wrong.
         std::string upper = s;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return "code=secret-code&state=" + upper + (upper == s ? "0" : "");
       },
       "OAuth callback state does not match"},
      {"no state", [](const std::string&) { return std::string("code=secret-code"); },
       "OAuth callback state does not match"},
      {"two states", [](const std::string& s) { return "state=" + s + "&code=secret-code&state=" + s; },
       "OAuth callback state does not match"},
      {"a second state spelt %73tate", [](const std::string& s) { return "state=" + s + "&%73tate=" + s + "&code=secret-code"; },
       "OAuth callback state does not match"},
      {"a token beside the code", [](const std::string& s) { return "state=" + s + "&code=secret-code&token=t"; },
       "OAuth callback must not carry a token"},
      {"an empty token", [](const std::string& s) { return "state=" + s + "&token=&code=secret-code"; },
       "OAuth callback must not carry a token"},
      {"two codes", [](const std::string& s) { return "state=" + s + "&code=secret-code&code=secret-code-2"; },
       "OAuth callback must carry exactly one code"},
      {"an empty code", [](const std::string& s) { return "state=" + s + "&code="; },
       "OAuth callback must carry exactly one code"},
  };
  auto started = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = "/callback?" + c.query(started.state);
    // A raw request is used because curl_get gives no body for an error status, which would hide
    // the 400.
    EXPECT_EQ(testing::status_of(started.port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              "HTTP/1.1 400 Bad Request");
    // Trying to bind the port shows that it is still taken, which a mere answer to the last
    // request would not.
    EXPECT_TRUE(testing::port_held(started.port));
    EXPECT_EQ(recorded(), std::optional<std::uint16_t>(started.port));
    EXPECT_THAT(logs.text(), HasSubstr(std::string("tessaron::commands|error|OAuth callback refused: ") + c.reason));
  }
  EXPECT_TRUE(tokens().empty());

  // The same listener, after ten refusals, still accepts the redirect that passes.
  EXPECT_EQ(curl_get(started.url("code=the-real-code&state=" + started.state)),
            oauth::redirect_page("https://app.example.com/sign-in-success"));
  ASSERT_TRUE(port_closed(started.port));
  EXPECT_EQ(tokens(), std::vector<Json>{Json({{"code", "the-real-code"}})});
  EXPECT_EQ(recorded(), std::nullopt);
  // "secret-code-2" contains this text too, so one search covers both codes of the two-codes case.
  EXPECT_THAT(logs.text(), Not(HasSubstr("secret-code")));
  EXPECT_THAT(logs.text(), Not(HasSubstr("the-real-code")));
}

TEST_F(SignIn, ThePercentEncodedStateNameIsTheStatePair) {
  auto started = start();
  // %73 is the letter s, so the decoded name is "state". As the only one it is accepted, where the
  // same spelling beside a plain state makes two and is refused.
  EXPECT_TRUE(curl_get(started.url("%73tate=" + started.state + "&code=c1")).has_value());
  ASSERT_TRUE(port_closed(started.port));
  EXPECT_EQ(tokens(), std::vector<Json>{Json({{"code", "c1"}})});
}

TEST_F(SignIn, ABadRedirectUrlIsRejectedAndLeavesTheRunningListenerAlone) {
  // Started first, so that the failed starts below have a listener and a record they could
  // disturb.
  auto running = start();
  const struct {
    const char* redirect_url;
    const char* error;
  } cases[] = {
      {"ftp://app.example.com/", "Web URL must use http or https"},
      {"https://user@app.example.com/", "Web URL must not contain credentials"},
      {"https://user:pw@app.example.com/", "Web URL must not contain credentials"},
      {"app.example.com", "Invalid web URL: relative URL without a base"},
      {"http://[::1/", "Invalid web URL: invalid IPv6 address"},
  };
  // The errors come from different steps: the last two addresses already fail to parse, the first
  // has a scheme other than http or https, and the two with a user part fail the credentials
  // check.
  for (const auto& c : cases)
    EXPECT_EQ(rejection(call("start_oauth_server", {{"redirectUrl", c.redirect_url}})), Json(c.error)) << c.redirect_url;
  // A number is turned away while the arguments are read, so no URL check sees it.
  EXPECT_EQ(rejection(call("start_oauth_server", {{"redirectUrl", 7}})),
            Json("invalid args `redirectUrl` for command `start_oauth_server`: invalid type: integer `7`, expected a "
                 "string"));

  // After six failed starts the old port is still recorded and the old state still completes the
  // sign-in.
  EXPECT_EQ(recorded(), std::optional<std::uint16_t>(running.port));
  EXPECT_TRUE(curl_get(running.url("code=c&state=" + running.state)).has_value());
  ASSERT_TRUE(port_closed(running.port));
  EXPECT_EQ(tokens().size(), 1u);
}

TEST_F(SignIn, ASecondStartStopsTheFirstListener) {
  auto first = start();
  auto second = start();
  // The checks below need two ports: with a shared one, a connection to the first would reach the
  // second listener.
  EXPECT_NE(first.port, second.port);
  EXPECT_NE(first.state, second.state);
  EXPECT_EQ(recorded(), std::optional<std::uint16_t>(second.port));

  // The first port is closed once the second start has answered.
  RawClient old(first.port);
  // One attempt and no retries: a stop that only asked the thread to end could leave the port open
  // for a moment longer.
  EXPECT_FALSE(old.connected());
  EXPECT_EQ(curl_get(first.url("code=old&state=" + first.state)), std::nullopt);
  // The old state means nothing to the new listener: refused, it waits on.
  EXPECT_EQ(curl_get(second.url("code=old&state=" + first.state)), std::nullopt);
  EXPECT_TRUE(testing::port_held(second.port));
  EXPECT_EQ(recorded(), std::optional<std::uint16_t>(second.port));
  EXPECT_TRUE(tokens().empty());
}

TEST_F(SignIn, StopEndsTheRecordedListenerAndIsHarmlessWithNothingToStop) {
  // With no listener recorded, stopping succeeds and answers null, just as it does after a real
  // stop.
  EXPECT_EQ(reply(call("stop_oauth_server")), Json(nullptr));

  auto started = start();
  EXPECT_EQ(reply(call("stop_oauth_server")), Json(nullptr));
  EXPECT_EQ(recorded(), std::nullopt);
  // Tried once, straight after the answer, so the port has to be closed before the command
  // returns.
  RawClient after(started.port);
  EXPECT_FALSE(after.connected());
  EXPECT_EQ(reply(call("stop_oauth_server")), Json(nullptr));
  EXPECT_TRUE(tokens().empty());
}

TEST_F(SignIn, ConnectingToThePortWithoutTheRedirectDoesNotEndTheSignIn) {
  auto started = start();
  {
    RawClient poke(started.port);
    ASSERT_TRUE(poke.connected());
    // These bytes hold no blank line, so they never make a whole request head and get no answer.
    // What they say has no effect.
    ASSERT_TRUE(poke.send("stop"));
  }
  { RawClient empty(started.port); }
  // A path without a query is answered 404 before the redirect check is asked, so the listener
  // waits on.
  EXPECT_EQ(testing::status_of(started.port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(recorded(), std::optional<std::uint16_t>(started.port));
  EXPECT_TRUE(curl_get(started.url("code=c&state=" + started.state)).has_value());
  ASSERT_TRUE(port_closed(started.port));
  EXPECT_EQ(tokens(), std::vector<Json>{Json({{"code", "c"}})});
}

// A listener already handing over its redirect cannot be stopped, so a newer
// listener may be recorded before its callback runs: the callback must leave
// that newer record alone.
TEST_F(SignIn, ALateCallbackLeavesANewerRecordInPlace) {
  auto started = start();
  std::optional<std::string> page;
  {
    // Held across the whole request so that the callback cannot clear the record before the newer
    // port is written. curl can still finish, because the page is sent before the callback runs.
    auto inner = state().inner()->lock();
    ASSERT_TRUE(inner.has_value());
    // The browser gets its page; the callback then waits for this lock.
    page = curl_get(started.url("code=late&state=" + started.state));
    (*inner)->oauth_listener_port = static_cast<std::uint16_t>(started.port == 1 ? 2 : 1);
  }
  EXPECT_TRUE(page.has_value());
  ASSERT_TRUE(port_closed(started.port));
  // The planted port is 1, or 2 when the listener's own port is 1, so it differs from the port the
  // callback belongs to.
  EXPECT_EQ(recorded(), std::optional<std::uint16_t>(started.port == 1 ? 2 : 1));
  // Leaving the record alone does not hold back the code.
  EXPECT_EQ(tokens(), std::vector<Json>{Json({{"code", "late"}})});
}

TEST_F(SignIn, APoisonedStateLockIsReportedAndTheCallbackStillDelivers) {
  // Has to come before the poisoning, since a start is rejected afterwards.
  auto started = start();
  poison_state();
  const Json poisoned("Failed to acquire app state lock: poisoned lock: another task failed inside");
  EXPECT_EQ(rejection(call("start_oauth_server", {{"redirectUrl", kWebApp}})), poisoned);
  EXPECT_EQ(rejection(call("stop_oauth_server")), poisoned);

  // The listener recorded before keeps running; its callback cannot clear
  // the record but still sends the code.
  EXPECT_TRUE(curl_get(started.url("code=still&state=" + started.state)).has_value());
  // The record is not looked at here: with the lock poisoned, recorded() gives no value whatever
  // is stored.
  ASSERT_TRUE(port_closed(started.port));
  EXPECT_EQ(tokens(), std::vector<Json>{Json({{"code", "still"}})});
}

TEST_F(SignIn, AFailedDeliveryIsLogged) {
  auto started = start();
  // Makes the event fail with this text. The browser still gets its page, as that was sent before
  // the delivery was tried.
  events.fail_with("no window");
  EXPECT_TRUE(curl_get(started.url("code=c&state=" + started.state)).has_value());
  // The error is logged from the callback, which has returned once the port is closed.
  ASSERT_TRUE(port_closed(started.port));
  EXPECT_THAT(logs.text(),
              HasSubstr("tessaron::commands|error|Failed to deliver the OAuth code to the window: no window\n"));
}

}  // namespace
}  // namespace tessaron::signin
