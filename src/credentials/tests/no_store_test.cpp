// The session-token commands on the Secret Service keyring where there is no
// store to reach: no session bus at all, or a bus that nothing serves secrets
// on. Every command then rejects with "NoStorageAccess: ...".
//
// A process keeps the first session bus it reaches, so the case that does
// reach one comes last (CTest runs each case in a process of its own).

#include <gio/gio.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/platform/secret_service/keyring.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace tessaron::credentials {
namespace {

using app::testing::rejection;
using ::testing::StartsWith;
using Json = nlohmann::json;

class NoStore : public app::testing::CoreFixture {
 protected:
  void SetUp() override {
    // No display: the bus library cannot launch a bus of its own either.
    ::unsetenv("DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    CoreFixture::SetUp();
  }
  void before_setup(app::Core& core) override {
    install(core, std::make_shared<platform::secret_service::Keyring>());
  }

  void expect_no_storage_access() {
    const struct {
      const char* command;
      Json args;
    } commands[] = {
        {"get_session_token", Json::object()},
        {"set_session_token", {{"token", "t"}}},
        {"delete_session_token", Json::object()},
    };
    for (const auto& c : commands) {
      SCOPED_TRACE(c.command);
      auto refused = rejection(call(c.command, c.args));
      ASSERT_TRUE(refused.is_string());
      EXPECT_THAT(refused.get<std::string>(), StartsWith("NoStorageAccess: Couldn't access platform secure storage: "));
    }
  }

  test_support::TempDir runtime{"tessaron-no-bus"};
};

TEST_F(NoStore, WithoutASessionBus) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  expect_no_storage_access();
}

TEST_F(NoStore, WithABusAddressThatLeadsNowhere) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime.path() / "missing").string()).c_str(), 1);
  expect_no_storage_access();
}

// A bare bus: no service files, so nothing can be started to serve secrets.
TEST_F(NoStore, OnABusWithoutASecretService) {
  const auto config = runtime.path() / "bus.conf";
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << runtime.path().string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  auto bus = test_support::spawn_reading({"dbus-daemon", "--nofork", "--print-address=1",
                                          "--config-file=" + config.string()});
  auto address = bus.line(std::chrono::seconds(10));
  if (!address || address->empty()) GTEST_SKIP() << "dbus-daemon did not start";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  // The bus ends before the process does: that must not end the process.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  expect_no_storage_access();
  g_object_unref(connection);
}

}  // namespace
}  // namespace tessaron::credentials
