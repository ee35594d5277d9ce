#pragma once

// A private secret store for a test: a session bus of its own
// (dbus-run-session) with gnome-keyring-daemon serving secrets on it, its
// login keyring created and unlocked from standard input, in a private home.
// The calling process is pointed at that bus (DBUS_SESSION_BUS_ADDRESS) and
// that home. Unless a display is named for prompts, none is left in the
// environment, so an unlock prompt can never open a window and a call on a
// locked collection fails at once; with one, the keyring's unlock prompt
// opens there and waits, as on a desktop, until it is answered
// (answer_unlock_prompt). The daemon is ended by its process id, and the bus
// ends with it. Every wait has a timeout.

#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace tessaron::test_support {

class KeyringSession {
 public:
  // Starts the bus and the daemon; ready() is false (with why()) when either
  // is missing or did not come up within 10 s.
  // The login keyring's password.
  static constexpr std::string_view kPassword = "keyring test password";

  explicit KeyringSession(std::optional<std::string> prompt_display = std::nullopt) : home_("tessaron-keyring") {
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
      std::filesystem::create_directories(home_.path() / sub);
    std::filesystem::permissions(home_.path() / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (home_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_.path() / "runtime").c_str(), 1);
    if (prompt_display) {
      ::setenv("DISPLAY", prompt_display->c_str(), 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // The shell prints its own process id, which the daemon keeps by exec.
    session_.emplace(spawn_reading({"dbus-run-session", "--", "sh", "-c",
                              "printf '%s %s\\n' \"$$\" \"$DBUS_SESSION_BUS_ADDRESS\"; "
                              "exec gnome-keyring-daemon --foreground --unlock --components=secrets"},
                             std::string(kPassword)));
    if (!session_->child) {
      why_ = "dbus-run-session could not be started";
      return;
    }
    auto first = session_->line(std::chrono::seconds(10));
    std::istringstream words(first.value_or(""));
    words >> daemon_ >> address_;
    if (daemon_ <= 0 || address_.empty()) {
      why_ = "the session bus did not come up";
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = output_of({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                               "string:org.freedesktop.secrets"},
                              std::chrono::seconds(5));
      if (answer && answer->find("boolean true") != std::string::npos) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "gnome-keyring-daemon did not take its name on the bus";
  }

  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  ~KeyringSession() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::kill(daemon_, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::kill(daemon_, 0) == 0) ::kill(daemon_, SIGKILL);
    }
    // With its child gone, dbus-run-session ends the bus and exits; it is
    // ended by its id only when it does not.
    if (session_ && !session_->child.wait_exit(std::chrono::seconds(5))) session_->child.stop();
  }

  // Locks the login collection; false when the daemon did not answer.
  static bool lock_login() {
    return output_of({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                      "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                      "array:objpath:/org/freedesktop/secrets/collection/login"})
        .has_value();
  }

  // With a display for prompts: waits up to `timeout` for the unlock
  // prompt's window; its id, or none when no prompt came.
  static std::optional<std::string> unlock_prompt(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = output_of({"xdotool", "search", "--name", "Unlock Login Keyring"}, std::chrono::seconds(5));
      if (found && !found->empty()) {
        // The field takes keys once the window is mapped and focused.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return found->substr(0, found->find('\n'));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  // Waits as unlock_prompt() does and types the password into the prompt;
  // false when no prompt came.
  static bool answer_unlock_prompt(std::chrono::milliseconds timeout) {
    auto window = unlock_prompt(timeout);
    if (!window) return false;
    if (!output_of({"xdotool", "windowfocus", "--sync", *window, "type", "--delay", "10", std::string(kPassword)}))
      return false;
    // Sent on its own once the field holds the text: chained to the typing,
    // the prompt does not take it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return output_of({"xdotool", "key", "Return"}).has_value();
  }

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }

 private:
  TempDir home_;
  std::optional<Reading> session_;
  pid_t daemon_ = -1;
  std::string address_;
  bool ready_ = false;
  std::string why_;
};

}  // namespace tessaron::test_support
