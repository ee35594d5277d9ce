// The Secret Service keyring against a real gnome-keyring-daemon on a
// session bus of the test's own, checked from outside with secret-tool.

#include "tessaron/platform/secret_service/keyring.hpp"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessaron/test-support/keyring.hpp"

namespace tessaron::platform::secret_service {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using test_support::output_of;

constexpr const char* kService = "app.tessaron.test";
constexpr const char* kAccount = "session_token";

// One store for the whole process; each test works on entries of its own.
class Session : public ::testing::Environment {
 public:
  static test_support::KeyringSession* get() { return session_.get(); }
  void SetUp() override {
    session_ = std::make_unique<test_support::KeyringSession>();
    if (!session_->ready()) return;
    // The bus ends before the process does: that must not end the process.
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ != nullptr) g_dbus_connection_set_exit_on_close(bus_, FALSE);
    if (error != nullptr) g_error_free(error);
  }
  void TearDown() override {
    session_.reset();
    if (bus_ != nullptr) g_object_unref(bus_);
  }

 private:
  static inline std::unique_ptr<test_support::KeyringSession> session_;
  GDBusConnection* bus_ = nullptr;
};

[[maybe_unused]] auto* const session_environment = ::testing::AddGlobalTestEnvironment(new Session);

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* session = Session::get();
    if (session == nullptr || !session->ready())
      GTEST_SKIP() << "no private keyring: " << (session != nullptr ? session->why() : "not started");
  }

  std::unique_ptr<TokenVault> open(const char* service = kService, const char* account = kAccount) {
    auto vault = keyring.open(service, account);
    EXPECT_TRUE(vault.has_value()) << vault.error().text();
    return vault ? std::move(*vault) : nullptr;
  }

  // What secret-tool finds for the entry; none when it finds nothing.
  static std::optional<std::string> lookup(const char* service = kService, const char* account = kAccount) {
    return output_of({"secret-tool", "lookup", "service", service, "account", account});
  }

  // Plants an item with secret-tool, as another program would.
  static void plant(const std::string& bytes, const char* collection = nullptr) {
    std::string command = "printf '%s' \"$1\" | secret-tool store --label=planted";
    if (collection != nullptr) command += std::string(" --collection=") + collection;
    command += std::string(" service ") + kService + " account " + kAccount;
    ASSERT_TRUE(output_of({"sh", "-c", command, "sh", bytes})) << "secret-tool store failed";
  }

  Keyring keyring;
};

TEST_F(SecretServiceTest, StoresReplacesAndRemovesOneItem) {
  auto vault = open();
  ASSERT_TRUE(vault);
  auto before = vault->get();
  ASSERT_TRUE(before.has_value()) << before.error().text();
  EXPECT_EQ(*before, std::nullopt);

  ASSERT_TRUE(vault->set("first"));
  ASSERT_TRUE(vault->set("second"));
  EXPECT_EQ(vault->get().value(), std::optional<std::string>("second"));
  EXPECT_EQ(lookup(), std::optional<std::string>("second"));

  // The empty text is a stored text, not an absent one.
  ASSERT_TRUE(vault->set(""));
  EXPECT_EQ(vault->get().value(), std::optional<std::string>(""));

  EXPECT_TRUE(vault->remove());
  EXPECT_TRUE(vault->remove());
  EXPECT_EQ(vault->get().value(), std::nullopt);
  EXPECT_EQ(lookup(), std::nullopt);
}

TEST_F(SecretServiceTest, TheItemCarriesOnlyTheServiceAndAccountAndIsLabelledWithTheService) {
  auto vault = open();
  ASSERT_TRUE(vault);
  ASSERT_TRUE(vault->set("tok-\xc3\xa9"));
  EXPECT_EQ(lookup(), std::optional<std::string>("tok-\xc3\xa9"));

  // secret-tool writes the attributes to its standard error.
  auto listing = output_of({"sh", "-c", std::string("secret-tool search --all service ") + kService + " 2>&1"});
  ASSERT_TRUE(listing);
  EXPECT_THAT(*listing, HasSubstr(std::string("label = ") + kService + "\n"));
  std::string attributes;
  for (std::size_t at = listing->find("attribute."); at != std::string::npos; at = listing->find("attribute.", at + 1))
    attributes += listing->substr(at, listing->find('\n', at) - at) + ";";
  EXPECT_EQ(attributes, std::string("attribute.account = session_token;attribute.service = ") + kService + ";");

  // A second entry of the same service is a different item.
  auto other = open(kService, "other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->get().value(), std::nullopt);
  ASSERT_TRUE(vault->remove());
}

TEST_F(SecretServiceTest, DataThatIsNotUtf8IsBadEncodingYetCanBeReplacedAndRemoved) {
  plant("\xff\xfe");
  auto vault = open();
  ASSERT_TRUE(vault);
  auto read = vault->get();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "BadEncoding: Data is not UTF-8 encoded");

  ASSERT_TRUE(vault->set("fresh"));
  EXPECT_EQ(vault->get().value(), std::optional<std::string>("fresh"));

  plant("\xc0\x80");
  ASSERT_TRUE(vault->remove());
  EXPECT_EQ(lookup(), std::nullopt);
}

TEST_F(SecretServiceTest, ItemsInTwoCollectionsAreAmbiguousUntilRemoved) {
  auto vault = open();
  ASSERT_TRUE(vault);
  ASSERT_TRUE(vault->set("in login"));
  plant("in session", "session");

  auto read = vault->get();
  ASSERT_FALSE(read.has_value());
  EXPECT_THAT(read.error().text(),
              MatchesRegex("Ambiguous: Entry is matched by 2 credentials: "
                           "/org/freedesktop/secrets/collection/[a-z]+/[0-9]+, "
                           "/org/freedesktop/secrets/collection/[a-z]+/[0-9]+"));
  auto written = vault->set("x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, VaultErrorKind::ambiguous);

  ASSERT_TRUE(vault->remove());
  EXPECT_EQ(vault->get().value(), std::nullopt);
}

// A locked collection that cannot be unlocked (here no prompt can be shown;
// a dismissed prompt leaves it the same way) makes the store unusable for
// every operation, and a locked item is never mistaken for an absent one.
TEST_F(SecretServiceTest, ALockedCollectionIsNoStorageAccess) {
  auto vault = open();
  ASSERT_TRUE(vault);
  ASSERT_TRUE(vault->set("kept"));
  ASSERT_TRUE(test_support::KeyringSession::lock_login());

  auto read = vault->get();
  ASSERT_FALSE(read.has_value()) << "a locked item read as " << (read->has_value() ? **read : "absent");
  EXPECT_THAT(read.error().text(), MatchesRegex("NoStorageAccess: Couldn't access platform secure storage: .+"));
  auto written = vault->set("new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, VaultErrorKind::no_storage_access) << written.error().text();
  auto removed = vault->remove();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().kind, VaultErrorKind::no_storage_access) << removed.error().text();
}

}  // namespace
}  // namespace tessaron::platform::secret_service
