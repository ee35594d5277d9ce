// The session-token commands through the command surface, on the in-memory
// keyring: what they answer, how each failure reaches the caller, and where
// the store is called from.

#include "tessaron/credentials/credentials.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/platform/fake/vault.hpp"

namespace tessaron::credentials {
namespace {

using app::testing::rejection;
using app::testing::reply;
using Json = nlohmann::json;
using Op = platform::fake::Keyring::Operation;

const std::string kService(build_config::kApplicationIdentifier);

class SessionToken : public app::testing::CoreFixture {
 protected:
  void before_setup(app::Core& core) override { install(core, keyring); }

  std::optional<std::string> stored() const { return keyring->stored(kService, "session_token"); }

  std::shared_ptr<platform::fake::Keyring> keyring = std::make_shared<platform::fake::Keyring>();
};

TEST_F(SessionToken, ReadsStoresAndRemovesTheEntryOfTheApplication) {
  EXPECT_EQ(reply(call("get_session_token")), Json(nullptr));

  EXPECT_EQ(reply(call("set_session_token", {{"token", "first"}})), Json(nullptr));
  EXPECT_EQ(reply(call("set_session_token", {{"token", "second"}})), Json(nullptr));
  EXPECT_EQ(stored(), std::optional<std::string>("second"));
  EXPECT_EQ(reply(call("get_session_token")), Json("second"));

  // Stored as given: no trimming, no check; the empty text stays a text.
  EXPECT_EQ(reply(call("set_session_token", {{"token", " a\nb "}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(" a\nb "));
  EXPECT_EQ(reply(call("set_session_token", {{"token", ""}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(""));

  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(nullptr));
  EXPECT_EQ(stored(), std::nullopt);

  // Every entry was released after its one operation.
  EXPECT_EQ(keyring->live_handles(), 0);
}

TEST_F(SessionToken, DataThatIsNotUtf8RefusesToBeReadButCanBeReplacedOrRemoved) {
  keyring->put_raw(kService, "session_token", "\xff\xfe");
  EXPECT_EQ(rejection(call("get_session_token")), Json("BadEncoding: Data is not UTF-8 encoded"));
  EXPECT_EQ(reply(call("set_session_token", {{"token", "fresh"}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json("fresh"));

  keyring->put_raw(kService, "session_token", "\xc0\x80");
  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SessionToken, AStoreFailureIsRejectedWithTheVaultErrorTextUnchanged) {
  const struct {
    const char* command;
    Json args;
    Op failing;
    platform::VaultError error;
  } cases[] = {
      {"get_session_token", Json::object(), Op::open,
       platform::VaultError::no_storage_access("The name org.freedesktop.secrets was not provided")},
      {"get_session_token", Json::object(), Op::get, platform::VaultError::platform_failure("daemon crashed")},
      {"set_session_token", {{"token", "t"}}, Op::open, platform::VaultError::no_storage_access("no bus")},
      {"set_session_token", {{"token", "t"}}, Op::set, platform::VaultError::ambiguous(std::vector<std::string>{"a", "b"})},
      {"delete_session_token", Json::object(), Op::open, platform::VaultError::invalid("service", "cannot be empty")},
      {"delete_session_token", Json::object(), Op::remove,
       platform::VaultError::no_storage_access("the secret is locked and could not be unlocked")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text());
    keyring->fail(c.failing, c.error);
    EXPECT_EQ(rejection(call(c.command, c.args)), Json(c.error.text()));
    keyring->fail(c.failing, std::nullopt);
  }
  EXPECT_EQ(keyring->live_handles(), 0);
}

TEST_F(SessionToken, AJobThatThrowsIsATaskFailure) {
  const struct {
    const char* command;
    Json args;
    Op throwing;
  } cases[] = {
      {"get_session_token", Json::object(), Op::get},
      {"set_session_token", {{"token", "t"}}, Op::set},
      {"delete_session_token", Json::object(), Op::open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    keyring->throw_on(c.throwing, "the store went away");
    EXPECT_EQ(rejection(call(c.command, c.args)), Json("Credential store task failed: the store went away"));
    keyring->throw_on(c.throwing, std::nullopt);
    EXPECT_EQ(keyring->live_handles(), 0);
  }
}

TEST_F(SessionToken, AMissingOrIllTypedTokenNeverReachesTheStore) {
  std::atomic<int> calls{0};
  keyring->on_call([&](Op) { ++calls; });
  EXPECT_EQ(rejection(call("set_session_token")),
            Json("invalid args `token` for command `set_session_token`: command set_session_token missing required "
                 "key token"));
  EXPECT_EQ(rejection(call("set_session_token", {{"token", 5}})),
            Json("invalid args `token` for command `set_session_token`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(calls.load(), 0);
}

// The store is called off the main thread, and calls that overlap are not
// held back by any lock of ours: two reads must be inside the store at once.
TEST_F(SessionToken, OverlappingCallsReachTheStoreTogetherOffTheMainThread) {
  const auto main_thread = on_main([] { return std::this_thread::get_id(); });
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool together = false;
  std::set<std::thread::id> threads;
  keyring->on_call([&](Op op) {
    if (op != Op::get) return;
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++inside;
    changed.notify_all();
    together = changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 2; }) || together;
  });
  keyring->put_raw(kService, "session_token", "shared");

  auto first = send("get_session_token");
  auto second = send("get_session_token");
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply(first.get()), Json("shared"));
  EXPECT_EQ(reply(second.get()), Json("shared"));
  EXPECT_TRUE(together) << "the second read waited for the first";
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(main_thread));
}

}  // namespace
}  // namespace tessaron::credentials
