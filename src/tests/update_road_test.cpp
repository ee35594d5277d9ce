// The update road through the real program under a virtual display: a copy
// of the program finds a newer build on the update-feed stand-in (HTTPS,
// throwaway authority), signed by the developer tool with a key pair made
// here; the banner's "Restart and update" installs it over the copy and the
// program restarts into it. The new build is a small script that records how
// it was started. And a download from a server that stalls after the head,
// or trickles a byte a second, holds up no exit on SIGTERM.
#include <signal.h>
#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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
#include "tessaron/test-support/x11_client.hpp"
#include "tessaron/updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessaron::test_support::on_path;
using tessaron::test_support::StoreAnswer;
using tessaron::test_support::within;

constexpr std::chrono::seconds kPatience{90};

// The whole file (the program's copy too: read in blocks, not byte by byte).
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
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

// Whether the process has ended (gone, or a zombie its parent has not
// reaped yet).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return text.empty() || close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// A copy of the program on a virtual desktop with the feed stand-in, which
// publishes a newer build signed with a key pair made here.
class UpdateRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "WebKitWebDriver", "dbus-daemon", "openbox", "xprop"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    // The program reaches the feed stand-in through the test build's hooks only.
    if (!tessaron::object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    fs::create_directories(app_);
    fs::copy_file(TESSARON_PROGRAM, installed_);

    auto pubkey = sign_tool({"keygen", (dir_.path() / "secret.key").string(), (dir_.path() / "public.key").string()});
    ASSERT_TRUE(pubkey);
    pubkey_ = *pubkey;
    const fs::path build = dir_.path() / "new-build";
    std::ofstream(build, std::ios::binary) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$TESSARON_UPDATE_MARKER\"\n";
    auto signature = sign_tool({"sign", (dir_.path() / "secret.key").string(), build.string(), "99.0.0"});
    ASSERT_TRUE(signature);
    new_build_ = read_all(build);
    feed_.emplace();
    feed_->publish("99.0.0", tessaron::updater::default_target(), new_build_, *signature, "The road's build");
  }

  void TearDown() override {
    if (program_ > 0 && !ended(program_)) ::kill(program_, SIGKILL);
    session_.close();
    desktop_.stop();
  }

  // Starts the copy through the driver and opens its interface.
  void start() {
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    tessaron::test_support::VirtualDesktop::Options options;
    options.session_bus = true;
    options.extra_env = {
        {"TESSARON_TEST_SETTINGS", json{{"downloads", feed_->origin()}, {"updaterPubkey", pubkey_}}.dump()},
        {"TESSARON_TEST_CONNECT_TO", std::getenv("TESSARON_TEST_CONNECT_TO")},
        {"TESSARON_TEST_CA_FILE", std::getenv("TESSARON_TEST_CA_FILE")},
        {"TESSARON_UPDATE_MARKER", marker_.string()},
    };
    auto started = desktop_.start(home, log_.string(), options, kPatience);
    ASSERT_FALSE(started) << *started;
    auto opened = session_.open(desktop_.driver_port(), installed_.string(), kPatience);
    ASSERT_FALSE(opened) << *opened << "\n" << read_all(log_);
    session_.command("POST", "/url", {{"url", "tessaron://localhost/index.html"}});
  }

  tessaron::test_support::TempDir dir_{"tessaron-update-road"};
  const fs::path app_ = dir_.path() / "app";
  const fs::path installed_ = app_ / "tessaron";
  const fs::path marker_ = dir_.path() / "restarted";
  const fs::path log_ = dir_.path() / "processes.log";
  std::string pubkey_;
  std::string new_build_;
  std::optional<tessaron::test_support::UpdateFeed> feed_;
  tessaron::test_support::VirtualDesktop desktop_;
  tessaron::test_support::WebDriverSession session_;
  pid_t program_ = -1;
};

TEST_F(UpdateRoad, RestartAndUpdateRestartsIntoTheNewBuild) {
  start();
  // The first check comes 10 s after start; the download follows.
  const std::string find_restart =
      "return Array.from(document.querySelectorAll('button')).find(function (b) {"
      " return b.textContent === 'Restart and update' && !b.disabled; }) || null;";
  ASSERT_TRUE(within(kPatience, [&] {
    return session_.command("POST", "/execute/sync", {{"script", find_restart + " "}, {"args", json::array()}})
        .is_object();
  })) << read_all(log_);
  EXPECT_EQ(read_all(installed_), read_all(TESSARON_PROGRAM)) << "nothing is installed before the restart is asked";
  session_.command("POST", "/execute/sync",
                   {{"script", "var b = (function () { " + find_restart + " })(); b.click(); return true;"},
                    {"args", json::array()}});

  ASSERT_TRUE(within(kPatience, [&] { return fs::exists(marker_) && !read_all(marker_).empty(); })) << read_all(log_);
  EXPECT_EQ(read_all(installed_), new_build_);
  EXPECT_EQ(read_all(marker_), installed_.string() + "\n--automation\n");
}

// The build's server sends the head and then nothing, or one byte a second:
// SIGTERM still ends the program at once, and nothing is installed.
class UpdateRoadSlowServer : public UpdateRoad, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateRoadSlowServer, SigtermEndsTheProgramDuringTheDownload) {
  const bool trickle = GetParam();
  const std::string path = "/builds/99.0.0";
  StoreAnswer answer{.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(new_build_.size()) + "\r\n",
                     .body = new_build_};
  if (trickle) answer.pace_seconds = 1.0;
  else answer.stall = true;
  feed_->answer(path, answer);
  start();

  // The first check comes 10 s after start; then the build is asked for.
  ASSERT_TRUE(within(kPatience, [&] {
    for (const auto& request : feed_->store().log(false).requests)
      if (request.target == path && (!trickle || request.sent > 0)) return true;
    return false;
  })) << read_all(log_);
  {
    tessaron::test_support::X11Client x(desktop_.display());
    ASSERT_NE(x.get(), nullptr);
    auto pid = tessaron::test_support::program_owning_a_window(x, installed_);
    ASSERT_TRUE(pid);
    program_ = *pid;
  }
  ASSERT_EQ(::kill(program_, SIGTERM), 0);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return ended(program_); })) << "the program held on";
  const auto took = std::chrono::steady_clock::now() - asked;
  std::printf("the program ended %lld ms after SIGTERM\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, std::chrono::seconds(2)) << read_all(log_);
  EXPECT_EQ(read_all(installed_), read_all(TESSARON_PROGRAM));
}

INSTANTIATE_TEST_SUITE_P(StalledAndTrickling, UpdateRoadSlowServer, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Trickling" : "Stalled"; });

}  // namespace
