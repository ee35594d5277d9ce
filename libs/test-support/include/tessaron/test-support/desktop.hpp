// A virtual desktop for the tests that drive the real program: Xvfb on a
// display it picks itself, a session bus when asked for, openbox, and
// WebKitWebDriver on a free port, each a child whose output goes to one log
// and which is ended by its process id; the environment the program and the
// tests' other clients run in; and the program's process found by its
// windows.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/webdriver.hpp"
#include "tessaron/test-support/x11_client.hpp"

namespace tessaron::test_support {

// One line from a pipe, giving up after the timeout.
inline std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return std::nullopt;
}

// The process of `program` that owns one of the windows the window manager lists.
inline std::optional<pid_t> program_owning_a_window(X11Client& x, const std::filesystem::path& program) {
  for (auto window : x.property(DefaultRootWindow(x.get()), "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pids = x.property(window, "_NET_WM_PID", XA_CARDINAL);
    if (pids.empty()) continue;
    const auto pid = static_cast<pid_t>(pids[0]);
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program) return pid;
  }
  return std::nullopt;
}

class VirtualDesktop {
 public:
  struct Options {
    // A session bus of its own; without one the program sees "disabled:".
    bool session_bus = false;
    // Runs once the bus is up, before the window manager starts; false fails the start.
    std::function<bool(const std::string& bus)> on_bus;
    // Variables set for every child besides the display, the bus and the home folders.
    std::vector<std::pair<std::string, std::string>> extra_env;
  };

  VirtualDesktop() = default;
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;
  ~VirtualDesktop() { stop(); }

  // Everything up, with `home` holding the home, data, cache, state, config
  // and runtime folders; the text of what did not come up otherwise.
  std::optional<std::string> start(const std::filesystem::path& home, const std::string& log, const Options& options,
                                   std::chrono::seconds patience) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    xvfb_ = spawn_logged({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                         environment({}), log, fds[1]);
    ::close(fds[1]);
    auto number = read_line(fds[0], patience);
    ::close(fds[0]);
    if (!number || number->empty()) return "Xvfb did not report its display";
    display_ = ":" + *number;

    bus_ = "disabled:";
    if (options.session_bus) {
      if (::pipe(fds) != 0) return "no pipe";
      bus_daemon_ = spawn_logged({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, environment({}), log,
                                 fds[1]);
      ::close(fds[1]);
      auto address = read_line(fds[0], patience);
      ::close(fds[0]);
      if (!address) return "the session bus did not start";
      bus_ = *address;
      if (options.on_bus && !options.on_bus(bus_)) return "the session bus's first client did not start";
    }

    std::vector<std::pair<std::string, std::string>> set{
        {"DISPLAY", display_},
        {"DBUS_SESSION_BUS_ADDRESS", bus_},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_STATE_HOME", (home / "state").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}};
    set.insert(set.end(), options.extra_env.begin(), options.extra_env.end());
    env_ = environment(set);

    window_manager_ = spawn_logged({"openbox"}, env_, log);
    X11Client x(display_);
    if (x.get() == nullptr) return "the display cannot be opened";
    if (!within(patience, [&] {
          return !x.property(DefaultRootWindow(x.get()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
        }))
      return "openbox did not come up";

    driver_port_ = closed_port();
    driver_ = spawn_logged({"WebKitWebDriver", "--port=" + std::to_string(driver_port_)}, env_, log);
    if (!within(patience, [&] {
          return http_json(driver_port_, "GET", "/status", nullptr, std::chrono::seconds(2)).has_value();
        }))
      return "WebKitWebDriver did not answer";
    return std::nullopt;
  }

  // The driver, the window manager, the bus and the display, in that order.
  void stop() {
    for (pid_t* pid : {&driver_, &window_manager_, &bus_daemon_, &xvfb_}) {
      end_process(*pid);
      *pid = -1;
    }
  }

  const std::string& display() const { return display_; }
  // The bus's address, or "disabled:".
  const std::string& bus() const { return bus_; }
  const std::vector<std::string>& env() const { return env_; }
  std::uint16_t driver_port() const { return driver_port_; }

 private:
  std::string display_, bus_;
  std::vector<std::string> env_;
  std::uint16_t driver_port_ = 0;
  pid_t xvfb_ = -1, bus_daemon_ = -1, window_manager_ = -1, driver_ = -1;
};

}  // namespace tessaron::test_support
