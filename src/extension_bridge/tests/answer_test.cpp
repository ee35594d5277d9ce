// Deciding and applying the bridge's answers: the origin's normal form, the
// icon bound, the strict report bodies, and what storing a website report
// checks again under the lock.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tessaron/app/commands.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/extension_bridge/bridge.hpp"

namespace tessaron::extension_bridge {
namespace {

using namespace std::chrono_literals;
using app::state::AppState;

// Checks the bridge's decisions without a socket: decide() turns a request and a status snapshot
// into an Answer, apply() carries it out on the shared state, and format_answer() writes it as
// bytes. Requests are built with this gate's own origin and host, so the outcome depends on the
// path, the body and the status alone. The Storing fixture separates deciding from applying, which
// lets a test change the state or the clock between the two.
const Gate kGate{"chrome-extension://abcdefghijklmnopabcdefghijklmnop", "127.0.0.1:38971"};

// A port is dropped only when it is the default of its own scheme: 443 goes from https, while 80
// stays there. The literal with the umlaut is split because a hex escape takes in all hex digits
// after it and would swallow the "c" of "cher".
TEST(NormalizeOrigin, KeepsOnlyTheOriginOfAnHttpOrHttpsRoot) {
  struct Case {
    const char* text;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://Example.COM:443/", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"http://example.com:80", "http://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"https://example.com:80/", "https://example.com:80"},
      {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"https://127.0.0.1/", "https://127.0.0.1"},
      {"https://example.com/a", std::nullopt},
      {"https://example.com/?", std::nullopt},
      {"https://example.com/?q=1", std::nullopt},
      {"https://example.com/#", std::nullopt},
      {"https://user@example.com/", std::nullopt},
      {"https://:pass@example.com/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"file:///", std::nullopt},
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", std::nullopt},
      {"example.com", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_origin(c.text), c.origin) << c.text;
}

// The limit covers the whole string with its prefix: 22 + 16,362 bytes are kept, and one more "A"
// is refused.
TEST(BoundedIcon, KeepsPngDataUrlsUpTo16KiB) {
  const std::string prefix(kIconPrefix);
  struct Case {
    std::optional<std::string> icon;
    bool kept;
  } cases[] = {
      {prefix, true},
      {prefix + std::string(16'384 - prefix.size(), 'A'), true},
      {prefix + std::string(16'385 - prefix.size(), 'A'), false},
      {"data:image/jpeg;base64,AAAA", false},
      {"DATA:image/png;base64,AAAA", false},
      {"data:image/png;base64", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto kept = bounded_icon(c.icon);
    // Cut to 30 characters so that a failure does not print an icon of 16 KiB.
    EXPECT_EQ(kept.has_value(), c.kept) << c.icon.value_or("(none)").substr(0, 30);
    if (c.kept) {
      EXPECT_EQ(kept, c.icon);
    }
  }
}

// Method, origin and host pass the gate, which leaves the path and the body to decide the answer.
Request post(std::string path, std::optional<std::string> body) {
  return Request{"POST", std::move(path), kGate.origin, kGate.host, std::move(body)};
}

// The values follow the declaration order of Status, and source_attribution_enabled is the one
// false flag. Reordering the bool fields there would compile and silently change the meaning here.
Status enabled_at(std::uint64_t epoch) {
  return Status{true, true, false, true, true, true, true, true, epoch};
}

// Whole numbers must be written as plain digits: 7.0 and 5e3 are refused despite their whole
// values. The largest copiedAt taken is 18446744073709551615, the top of 64 bits. A missing icon
// equals a null one, but a null origin is an error.
TEST(Decide, ReadsReportBodiesStrictly) {
  struct Case {
    const char* body;
    // 2 is WebsiteAccepted, 3 ExtensionStatusAccepted, 6 BadRequest and 7 Conflict. These are
    // positions in the Answer variant, so an alternative inserted before them shifts the expected
    // numbers.
    std::size_t answer;  // index of the answer's kind
  } website[] = {
      {R"({"epoch":7,"origin":"https://a.example","icon":null,"copiedAt":5})", 2},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":5})", 2},
      {" \t\r\n{\"epoch\":7,\"origin\":\"https://a.example\",\"copiedAt\":5}\n ", 2},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":18446744073709551615})", 2},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":5,"extra":1})", 6},
      {R"({"epoch":7,"origin":"https://a.example"})", 6},
      {R"({"epoch":-7,"origin":"https://a.example","copiedAt":5})", 6},
      {R"({"epoch":7.0,"origin":"https://a.example","copiedAt":5})", 6},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":5e3})", 6},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":18446744073709551616})", 6},
      {R"({"epoch":"7","origin":"https://a.example","copiedAt":5})", 6},
      {R"({"epoch":7,"origin":null,"copiedAt":5})", 6},
      {R"({"epoch":7,"origin":"https://a.example","icon":5,"copiedAt":5})", 6},
      {R"({"epoch":7,"epoch":7,"origin":"https://a.example","copiedAt":5})", 6},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":5} {})", 6},
      {R"([{"epoch":7,"origin":"https://a.example","copiedAt":5}])", 6},
      {"\xEF\xBB\xBF{\"epoch\":7,\"origin\":\"https://a.example\",\"copiedAt\":5}", 6},
      {R"({"epoch":7,"origin":"https://a.example","copiedAt":5} // note)", 6},
      // The epoch is checked before the origin.
      {R"({"epoch":6,"origin":"https://a.example","copiedAt":5})", 7},
      {R"({"epoch":6,"origin":"https://a.example/path","copiedAt":5})", 7},
      {R"({"epoch":7,"origin":"https://a.example/path","copiedAt":5})", 6},
  };
  // The snapshot's epoch is 7, so a body with epoch 6 is a conflict even when its origin has a
  // path; with epoch 7 the same origin is a bad request.
  for (const Case& c : website)
    EXPECT_EQ(decide(post("/website", c.body), enabled_at(7), kGate).index(), c.answer) << c.body;

  // Both keys are needed, in either order, each once and each a real boolean; 1 and null do not
  // pass for one.
  Case extension[] = {
      {R"({"siteAccessGranted":true,"contentScriptRegistered":false})", 3},
      {R"({"contentScriptRegistered":true,"siteAccessGranted":true})", 3},
      {R"({"siteAccessGranted":true})", 6},
      {R"({"siteAccessGranted":true,"contentScriptRegistered":1})", 6},
      {R"({"siteAccessGranted":true,"contentScriptRegistered":null})", 6},
      {R"({"siteAccessGranted":true,"contentScriptRegistered":true,"more":true})", 6},
      {R"({"siteAccessGranted":true,"siteAccessGranted":true,"contentScriptRegistered":true})", 6},
      {"true", 6},
      {"", 6},
  };
  for (const Case& c : extension)
    EXPECT_EQ(decide(post("/website/extension-status", c.body), enabled_at(7), kGate).index(), c.answer) << c.body;
}

TEST(Decide, CarriesTheNormalisedReport) {
  const std::string icon = "data:image/png;base64,iVBORw0KGgo=";
  // The raw string stops inside the JSON quotes around the icon. The time stamp needs more than 32
  // bits, so a narrower field on the way would show.
  auto answer = decide(post("/website", R"({"epoch":7,"origin":"HTTPS://Shop.Example:443","icon":")" + icon +
                                             R"(","copiedAt":1700000000123})"),
                       enabled_at(7), kGate);
  ASSERT_TRUE(std::holds_alternative<WebsiteAccepted>(answer));
  const auto& accepted = std::get<WebsiteAccepted>(answer);
  EXPECT_EQ(accepted.origin, "https://shop.example");
  EXPECT_EQ(accepted.icon, icon);
  EXPECT_EQ(accepted.copied_at, 1'700'000'000'123u);
  EXPECT_EQ(accepted.epoch, 7u);

  // Without detection fully on, a report with the right epoch is refused.
  Status off = enabled_at(7);
  // Everything else in the snapshot still says ready, so the refusal hangs on this one field.
  off.enabled = false;
  EXPECT_TRUE(std::holds_alternative<Conflict>(
      decide(post("/website", R"({"epoch":7,"origin":"https://a.example","copiedAt":5})"), off, kGate)));
}

// A report decided on a snapshot of a fully enabled state, stored later.
class Storing : public ::testing::Test {
 protected:
  // The order matters: set_enabled() refuses unless integration is on and a fresh report grants
  // both permissions. Tests may call this again to restore that state.
  void SetUp() override {
    state.set_clipboard_integration_enabled(true);
    apply(ExtensionStatusAccepted{true, true}, state, clock);
    ASSERT_TRUE(set_enabled(state, true, clock));
  }
  // Decides only and stores nothing; the epoch sent is the state's current one, so the report is
  // acceptable at this moment.
  Answer report(std::uint64_t copied_at) {
    return decide(post("/website", R"({"epoch":)" + std::to_string(state.website_epoch()) +
                                       R"(,"origin":"https://a.example","copiedAt":)" + std::to_string(copied_at) + "}"),
                  current_status(state, clock), kGate);
  }
  // Reads the list through the error's guard when the lock is poisoned, so tests can still look at
  // the data afterwards.
  std::vector<std::uint64_t> pending() {
    std::vector<std::uint64_t> out;
    auto inner = state.inner()->lock();
    for (const auto& r : (inner ? *inner : inner.error().guard())->pending_website_reports) out.push_back(r.copied_at);
    return out;
  }

  platform::fake::Clock clock;
  AppState state{nullptr};
};

TEST_F(Storing, ChecksTheSettingAndTheEpochAgainUnderTheLock) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; state and clock come
    // in as arguments.
    void (*between)(AppState&, platform::fake::Clock&);
  } cases[] = {
      {"detection switched off", [](AppState& s, platform::fake::Clock& c) { ASSERT_TRUE(set_enabled(s, false, c)); }},
      {"integration switched off", [](AppState& s, platform::fake::Clock&) { app::commands::set_clipboard_integration_enabled(false, s); }},
      {"integration set on again", [](AppState& s, platform::fake::Clock&) { app::commands::set_clipboard_integration_enabled(true, s); }},
      {"detection switched on again", [](AppState& s, platform::fake::Clock& c) { ASSERT_TRUE(set_enabled(s, true, c)); }},
      {"the extension went stale", [](AppState&, platform::fake::Clock& c) { c.advance(91s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each case, because the one before left detection off, the epoch raised or the
    // extension's report stale.
    SetUp();
    Answer decided = report(5);
    ASSERT_TRUE(std::holds_alternative<WebsiteAccepted>(decided));
    c.between(state, clock);
    // Switching detection on again leaves it on, but moves the epoch from e to e + 1 while the
    // decided answer still carries e. The stale case leaves the epoch alone and fails on age, 91 s
    // against 90 s.
    EXPECT_TRUE(std::holds_alternative<Conflict>(apply(decided, state, clock)));
    EXPECT_TRUE(pending().empty());
  }
}

// Of 40 reports the first 8 are pushed out, leaving 9 to 40. Each is still answered as accepted,
// so a full list is no error for the sender.
TEST_F(Storing, KeepsTheNewest32InArrivalOrder) {
  for (std::uint64_t i = 1; i <= 40; ++i) {
    Answer stored = apply(report(i), state, clock);
    ASSERT_TRUE(std::holds_alternative<WebsiteAccepted>(stored));
  }
  std::vector<std::uint64_t> newest;
  for (std::uint64_t i = 9; i <= 40; ++i) newest.push_back(i);
  EXPECT_EQ(pending(), newest);
  // Taken only after pending() has returned, since that locks the same state itself.
  auto inner = state.inner()->lock();
  EXPECT_EQ((*inner)->extension_last_contact, clock.steady_now());
}

TEST_F(Storing, APoisonedLockDropsTheReportButKeepsTheAnswer) {
  // Decided before the lock is poisoned; afterwards current_status() would see no connected
  // extension and the answer would be Conflict.
  Answer decided = report(5);
  try {
    auto guard = state.inner()->lock();
    // Thrown while the guard is alive: unwinding releases the lock during an exception, which
    // poisons it.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(std::holds_alternative<WebsiteAccepted>(apply(decided, state, clock)));
  EXPECT_TRUE(pending().empty());
}

TEST(FormatAnswer, WritesEveryHeaderLineAndTheBody) {
  const std::string origin = kGate.origin;
  // Builds the expected head independently of format_answer(), so header order, spelling and line
  // ends are all compared byte for byte.
  const auto head = [&](std::string_view status, std::size_t length) {
    return "HTTP/1.1 " + std::string(status) + "\r\nAccess-Control-Allow-Origin: " + origin +
           "\r\nVary: Origin\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
           "Access-Control-Allow-Headers: Content-Type\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  };
  struct Case {
    Answer answer;
    std::string_view status;
  } cases[] = {{Preflight{}, "204 No Content"},         {WebsiteAccepted{}, "204 No Content"},
               {ExtensionStatusAccepted{}, "204 No Content"}, {Forbidden{}, "403 Forbidden"},
               {NotFound{}, "404 Not Found"},           {BadRequest{}, "400 Bad Request"},
               {Conflict{}, "409 Conflict"}};
  // Every answer in this table has the two-byte body "{}" and Content-Length 2, the 204 ones
  // included.
  for (const Case& c : cases) EXPECT_EQ(format_answer(c.answer, origin), head(c.status, 2) + "{}");
  const std::string status = json::dump(to_json(enabled_at(9)));
  EXPECT_EQ(format_answer(StatusReply{enabled_at(9)}, origin), head("200 OK", status.size()) + status);
}

}  // namespace
}  // namespace tessaron::extension_bridge
