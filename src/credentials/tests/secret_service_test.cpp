// The session-token commands on the Secret Service keyring, against a real
// gnome-keyring-daemon on a session bus of the test's own; secret-tool looks
// at the same item from outside.

#include <gio/gio.h>

#include <memory>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/platform/secret_service/keyring.hpp"
#include "tessaron/test-support/keyring.hpp"

namespace tessaron::credentials {
namespace {

using app::testing::reply;
using Json = nlohmann::json;

const std::string kService(build_config::kApplicationIdentifier);

class SecretServiceTokens : public app::testing::CoreFixture {
 protected:
  void SetUp() override {
    session = std::make_unique<test_support::KeyringSession>();
    if (!session->ready()) GTEST_SKIP() << "no private keyring: " << session->why();
    // The bus ends before the process does: that must not end the process.
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    CoreFixture::SetUp();
  }
  void TearDown() override {
    if (core_) CoreFixture::TearDown();
    session.reset();
    if (bus != nullptr) g_object_unref(bus);
  }
  void before_setup(app::Core& core) override {
    install(core, std::make_shared<platform::secret_service::Keyring>());
  }

  static std::optional<std::string> lookup() {
    return test_support::output_of({"secret-tool", "lookup", "service", kService, "account", "session_token"});
  }

  std::unique_ptr<test_support::KeyringSession> session;
  GDBusConnection* bus = nullptr;
};

TEST_F(SecretServiceTokens, TheTokenLivesInTheKeyringUnderTheApplicationIdentifier) {
  EXPECT_EQ(reply(call("get_session_token")), Json(nullptr));

  EXPECT_EQ(reply(call("set_session_token", {{"token", "first"}})), Json(nullptr));
  EXPECT_EQ(reply(call("set_session_token", {{"token", "second"}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json("second"));
  EXPECT_EQ(lookup(), std::optional<std::string>("second"));

  EXPECT_EQ(reply(call("set_session_token", {{"token", ""}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(""));

  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(nullptr));
  EXPECT_EQ(lookup(), std::nullopt);
}

}  // namespace
}  // namespace tessaron::credentials
