// The update road through the real program under a virtual display: a copy
// of the program finds a newer build on the update-feed stand-in (HTTPS,
// throwaway authority), signed by the developer tool with a key pair made
// here; the banner's "Restart and update" installs it over the copy and the
// program restarts into it. The new build is a small script that records how
// it was started.
#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/object-storage/transfer.hpp"
#include "tessaron/test-support/desktop.hpp"
#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/update_feed.hpp"
#include "tessaron/test-support/webdriver.hpp"
#include "tessaron/updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessaron::test_support::on_path;
using tessaron::test_support::within;

constexpr std::chrono::seconds kPatience{90};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The developer tool's one line of output, or none when it failed.
std::optional<std::string> sign_tool(const std::vector<std::string>& args) {
  std::string line = quoted(TESSARON_UPDATE_SIGN);
  for (const auto& a : args) line += " " + quoted(a);
  FILE* out = ::popen(line.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  if (::pclose(out) != 0) return std::nullopt;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(UpdateRoad, RestartAndUpdateRestartsIntoTheNewBuild) {
  for (const char* tool : {"Xvfb", "WebKitWebDriver", "dbus-daemon", "openbox", "xprop"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  // The program reaches the feed stand-in through the test build's hooks only.
  if (!tessaron::object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
  tessaron::test_support::TempDir dir("tessaron-update-road");
  const fs::path app = dir.path() / "app";
  fs::create_directories(app);
  const fs::path installed = app / "tessaron";
  fs::copy_file(TESSARON_PROGRAM, installed);

  // The key pair and the signed new build.
  auto pubkey = sign_tool({"keygen", (dir.path() / "secret.key").string(), (dir.path() / "public.key").string()});
  ASSERT_TRUE(pubkey);
  const fs::path build = dir.path() / "new-build";
  const fs::path marker = dir.path() / "restarted";
  std::ofstream(build, std::ios::binary) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$TESSARON_UPDATE_MARKER\"\n";
  auto signature = sign_tool({"sign", (dir.path() / "secret.key").string(), build.string(), "99.0.0"});
  ASSERT_TRUE(signature);
  const std::string new_build = read_all(build);

  tessaron::test_support::UpdateFeed feed;
  feed.publish("99.0.0", tessaron::updater::default_target(), new_build, *signature, "The road's build");

  const fs::path home = dir.path() / "home";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  tessaron::test_support::VirtualDesktop desktop;
  tessaron::test_support::VirtualDesktop::Options options;
  options.session_bus = true;
  options.extra_env = {
      {"TESSARON_TEST_SETTINGS", json{{"downloads", feed.origin()}, {"updaterPubkey", *pubkey}}.dump()},
      {"TESSARON_TEST_CONNECT_TO", std::getenv("TESSARON_TEST_CONNECT_TO")},
      {"TESSARON_TEST_CA_FILE", std::getenv("TESSARON_TEST_CA_FILE")},
      {"TESSARON_UPDATE_MARKER", marker.string()},
  };
  auto started = desktop.start(home, (dir.path() / "processes.log").string(), options, kPatience);
  ASSERT_FALSE(started) << *started;

  tessaron::test_support::WebDriverSession session;
  auto opened = session.open(desktop.driver_port(), installed.string(), kPatience);
  ASSERT_FALSE(opened) << *opened << "\n" << read_all(dir.path() / "processes.log");
  session.command("POST", "/url", {{"url", "tessaron://localhost/index.html"}});

  // The first check comes 10 s after start; the download follows.
  const std::string find_restart =
      "return Array.from(document.querySelectorAll('button')).find(function (b) {"
      " return b.textContent === 'Restart and update' && !b.disabled; }) || null;";
  ASSERT_TRUE(within(kPatience, [&] {
    return session.command("POST", "/execute/sync", {{"script", find_restart + " "}, {"args", json::array()}})
        .is_object();
  })) << read_all(dir.path() / "processes.log");
  EXPECT_EQ(read_all(installed), read_all(TESSARON_PROGRAM)) << "nothing is installed before the restart is asked";
  session.command("POST", "/execute/sync",
                  {{"script", "var b = (function () { " + find_restart + " })(); b.click(); return true;"},
                   {"args", json::array()}});

  ASSERT_TRUE(within(kPatience, [&] { return fs::exists(marker) && !read_all(marker).empty(); }))
      << read_all(dir.path() / "processes.log");
  EXPECT_EQ(read_all(installed), new_build);
  EXPECT_EQ(read_all(marker), installed.string() + "\n--automation\n");
  session.close();
  desktop.stop();
}

}  // namespace
