// Launch at login as an XDG autostart entry.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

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

// An entry the session's settings switched off (Hidden=true in its group)
// reads as off, and turning it on again writes an entry without the mark.
TEST(AutostartEntry, HiddenEntryReadsAsOff) {
  auto config = fs::temp_directory_path() / ("autostart-hidden-test-" + std::to_string(getpid()));
  fs::remove_all(config);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
  AutostartEntry entry("app.example.test", "Example", "/usr/bin/tessaron");
  fs::create_directories(config / "autostart");
  struct Case {
    const char* text;
    const char* status;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nHidden=true\n", "disabled"},
      {"[Desktop Entry]\r\nHidden = true\r\n", "disabled"},
      {"[Desktop Entry]\nHidden=false\n", "enabled"},
      {"[Desktop Entry]\nX-Hidden=true\n", "enabled"},
      // Another group's key is not the entry's.
      {"[Desktop Entry]\nType=Application\n[Desktop Action Quit]\nHidden=true\n", "enabled"},
  };
  for (const auto& c : cases) {
    std::ofstream(*entry.path(), std::ios::trunc) << c.text;
    EXPECT_EQ(entry.status(), c.status) << c.text;
  }
  std::ofstream(*entry.path(), std::ios::trunc) << "[Desktop Entry]\nHidden=true\n";
  ASSERT_TRUE(entry.set_enabled(true));
  EXPECT_EQ(entry.status(), "enabled");
  fs::remove_all(config);
  unsetenv("XDG_CONFIG_HOME");
}

// The entry names the program's icon file when it has one, escaped as a
// desktop-entry value; without one it has no Icon key.
TEST(AutostartEntry, NamesTheIconFile) {
  auto config = fs::temp_directory_path() / ("autostart-icon-test-" + std::to_string(getpid()));
  fs::remove_all(config);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
  struct Case {
    std::optional<std::string> icon;
    std::string line;  // the Icon line, or empty for none
  };
  const Case cases[] = {
      {"/home/u/.local/share/app/icons/hicolor/512x512/apps/tessaron.png",
       "Icon=/home/u/.local/share/app/icons/hicolor/512x512/apps/tessaron.png\n"},
      {"/odd\\dir\nname/tessaron.png", "Icon=/odd\\\\dir\\nname/tessaron.png\n"},
      {"app.example.test", "Icon=app.example.test\n"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    AutostartEntry entry("app.example.test", "Example", "/usr/bin/tessaron", c.icon);
    ASSERT_TRUE(entry.set_enabled(true));
    std::ifstream in(*entry.path());
    std::stringstream text;
    text << in.rdbuf();
    if (c.line.empty()) {
      EXPECT_EQ(text.str().find("Icon="), std::string::npos) << text.str();
    } else {
      EXPECT_NE(text.str().find("\n" + c.line), std::string::npos) << text.str();
    }
  }
  fs::remove_all(config);
  unsetenv("XDG_CONFIG_HOME");
}

// An installed program's entry names the icon theme's icon, which the
// desktop finds by name; a program anywhere else names the written file.
TEST(AutostartEntry, InstalledProgramNamesItsThemeIcon) {
  auto root = fs::temp_directory_path() / ("autostart-icon-test-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path written = "/home/u/.local/share/app/icons/hicolor/512x512/apps/tessaron.png";
  auto install = [&](const fs::path& prefix, bool icon) {
    fs::create_directories(prefix / "bin");
    std::ofstream(prefix / "bin" / "tessaron") << "program";
    fs::create_directories(prefix / "share/icons/hicolor/128x128/apps");
    if (icon) std::ofstream(prefix / "share/icons/hicolor/128x128/apps/app.example.test.png") << "png";
  };
  install(root / "usr", true);
  install(root / "unlisted", true);
  install(root / "bare", false);
  const std::vector<fs::path> dirs = {root / "home/.local/share", root / "usr/share/", root / "bare/share"};
  struct Case {
    fs::path program;
    std::optional<fs::path> written;
    std::optional<std::string> icon;
  };
  const Case cases[] = {
      {root / "usr/bin/tessaron", written, "app.example.test"},
      {root / "usr/bin/../bin/tessaron", std::nullopt, "app.example.test"},
      // Its share folder is not where the desktop looks for icons.
      {root / "unlisted/bin/tessaron", written, written.string()},
      // The data folder holds no such icon.
      {root / "bare/bin/tessaron", written, written.string()},
      // Not in a bin folder: a build's program.
      {root / "build/tessaron", written, written.string()},
      {root / "build/tessaron", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(autostart_icon(c.program, "app.example.test", c.written, dirs), c.icon) << c.program;
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessaron::platform::x11
