// Launch at login as an XDG autostart entry.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tessaron/platform/x11/autostart.hpp"

namespace tessaron::platform::x11 {
namespace {

namespace fs = std::filesystem;

TEST(AutostartEntry, AppearsAndDisappears) {
  auto config = fs::temp_directory_path() / ("autostart-test-" + std::to_string(getpid()));
  fs::remove_all(config);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
  AutostartEntry entry("app.example.test", "Example", "/opt/my app/bin/tessaron");
  ASSERT_EQ(entry.path(), config / "autostart" / "app.example.test.desktop");
  EXPECT_EQ(entry.status(), "disabled");
  ASSERT_TRUE(entry.set_enabled(true));
  EXPECT_EQ(entry.status(), "enabled");
  std::ifstream in(*entry.path());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/my app/bin/tessaron\"\n"), std::string::npos) << text.str();
  ASSERT_TRUE(entry.set_enabled(false));
  EXPECT_EQ(entry.status(), "disabled");
  EXPECT_FALSE(fs::exists(*entry.path()));
  ASSERT_TRUE(entry.set_enabled(false));  // already off

  // A folder that cannot be made: a clear error, nothing written.
  fs::remove_all(config / "autostart");
  std::ofstream(config / "autostart") << "not a folder";
  auto refused = entry.set_enabled(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Could not enable launch on startup: ", 0), 0U) << refused.error();
  fs::remove_all(config);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tessaron::platform::x11
