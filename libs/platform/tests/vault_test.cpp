// The vault errors as callers read them: the kind's name first, then the
// fixed description.

#include "tessaron/platform/vault.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::platform {
namespace {

// Each row holds an error built by its factory, with the kind and the whole text it must give.
// Comparing the whole text fixes the order of name and description as well as the place of the
// arguments: the two items give the count 2 and both paths, joined by a comma and a space.
TEST(VaultError, EveryKindWritesItsNameAndDescription) {
  const std::vector<std::string> items = {"/a/1", "/b/2"};
  const struct {
    VaultError error;
    VaultErrorKind kind;
    const char* text;
  } cases[] = {
      {VaultError::platform_failure("the daemon crashed"), VaultErrorKind::platform_failure,
       "PlatformFailure: Platform secure storage failure: the daemon crashed"},
      {VaultError::no_storage_access("no bus"), VaultErrorKind::no_storage_access,
       "NoStorageAccess: Couldn't access platform secure storage: no bus"},
      {VaultError::no_entry(), VaultErrorKind::no_entry, "NoEntry: No matching entry found in secure storage"},
      {VaultError::bad_encoding(), VaultErrorKind::bad_encoding, "BadEncoding: Data is not UTF-8 encoded"},
      {VaultError::too_long("service", 255), VaultErrorKind::too_long,
       "TooLong: Attribute 'service' is longer than platform limit of 255 chars"},
      {VaultError::invalid("account", "cannot be empty"), VaultErrorKind::invalid,
       "Invalid: Attribute account is invalid: cannot be empty"},
      {VaultError::ambiguous(items), VaultErrorKind::ambiguous,
       "Ambiguous: Entry is matched by 2 credentials: /a/1, /b/2"},
  };
  for (const auto& c : cases) {
    // The expected text is added to a failure, since the rows share these lines and could not be
    // told apart otherwise.
    EXPECT_EQ(c.error.kind, c.kind) << c.text;
    EXPECT_EQ(c.error.text(), c.text);
  }
}

TEST(VaultError, AnEmptyServiceOrAccountIsInvalid) {
  EXPECT_TRUE(check_entry("app.tessaron.desktop", "session_token"));
  EXPECT_EQ(check_entry("", "session_token").error().text(), "Invalid: Attribute service is invalid: cannot be empty");
  EXPECT_EQ(check_entry("app.tessaron.desktop", "").error().text(),
            "Invalid: Attribute account is invalid: cannot be empty");
  // With both empty only the service is named: the first failing check gives the answer.
  EXPECT_EQ(check_entry("", "").error().text(), "Invalid: Attribute service is invalid: cannot be empty");
}

}  // namespace
}  // namespace tessaron::platform
