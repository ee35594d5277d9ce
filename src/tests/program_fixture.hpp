#pragma once

// The real program under a virtual desktop, shared by the suites that drive
// the whole program through its web view: the desktop (Xvfb, openbox and
// WebKitWebDriver, a session bus when asked), the driver's session that
// starts the program and loads the interface, and their end, each process
// ended by its process id. A suite is skipped when a tool it needs is not
// installed; a start that fails is reported by every test of the suite.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/test-support/desktop.hpp"
#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/webdriver.hpp"
#include "tessaron/test-support/x11_client.hpp"

namespace tessaron::program_tests {

// How long a wait for the program, the driver or the desktop may take before
// the test gives up: far more than any of them needs, so that a busy machine
// only makes the test slower.
inline constexpr std::chrono::seconds kPatience{60};

class ProgramFixture : public ::testing::Test {
 protected:
  struct Start {
    // The programs the suite needs besides the program itself.
    std::vector<const char*> tools;
    // The suite's home, made afresh (with its private "run" folder).
    std::filesystem::path home;
    // The processes' log.
    std::filesystem::path log;
    test_support::VirtualDesktop::Options options;
    // The driver's timeouts, set before the interface is loaded; none keeps
    // the driver's own.
    std::optional<nlohmann::json> timeouts;
  };

  // Starts the desktop and the program on it with the interface loaded; a
  // missing tool skips the suite, a failure is kept for its tests.
  static void start(const Start& start) {
    for (const char* tool : start.tools)
      if (!test_support::on_path(tool)) skip_reason_ = std::string(tool) + " is not installed";
    if (!skip_reason_.empty()) return;
    home_ = start.home;
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ / "run");
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (auto failed = desktop_.start(home_, start.log.string(), start.options, kPatience)) return fail(*failed);
    display_ = desktop_.display();
    env_ = desktop_.env();
    if (auto failed = session_.open(desktop_.driver_port(), TESSARON_PROGRAM, kPatience)) return fail(*failed);
    if (start.timeouts) command("POST", "/timeouts", *start.timeouts);
    command("POST", "/url", {{"url", "tessaron://localhost/index.html"}});
  }

  // Ends the driver's session; the program ends with it, and one still
  // running is ended by the process id its window gives.
  static void end_program() {
    session_.close();
    if (display_.empty()) return;
    test_support::X11Client x(display_);
    if (auto pid = x.get() != nullptr ? test_support::program_owning_a_window(x, TESSARON_PROGRAM) : std::nullopt)
      ::kill(*pid, SIGKILL);
  }

  // Ends the desktop and removes the suite's home.
  static void end_desktop() {
    desktop_.stop();
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static void fail(const std::string& text) { setup_error_ = text; }

  static nlohmann::json command(const std::string& method, const std::string& path,
                                const nlohmann::json& body = nlohmann::json::object()) {
    return session_.command(method, path, body);
  }

  static nlohmann::json script(const std::string& source) {
    return command("POST", "/execute/sync", {{"script", source}, {"args", nlohmann::json::array()}});
  }

  // {ok: reply} or {err: rejection} of one call through the page's bridge.
  static nlohmann::json invoke(const std::string& call) { return session_.invoke(call); }

  static inline std::string skip_reason_;
  static inline std::string setup_error_;
  static inline std::filesystem::path home_;
  static inline std::string display_;
  static inline std::vector<std::string> env_;
  static inline test_support::VirtualDesktop desktop_;
  static inline test_support::WebDriverSession session_;
};

}  // namespace tessaron::program_tests
