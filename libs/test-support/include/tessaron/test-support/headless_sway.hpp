// A private Wayland compositor for a test: Debian's sway on its headless
// backend, with software rendering and no input devices, in a runtime folder
// of its own. sway will not run as root, so under root it and the clients a
// test starts in its session (wl-copy, wl-paste, GTK windows) run as the
// unprivileged user "nobody"; this process may still connect to its socket
// by path. Every child is ended by its process id; every wait has a limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace tessaron::test_support {

class HeadlessSway {
 public:
  static constexpr uid_t kNobody = 65534;

  // Starts the compositor, with `config` appended to its configuration;
  // none (and `why` set) when sway is missing or does not come up.
  static std::unique_ptr<HeadlessSway> start(std::string* why, const std::string& config = {}) {
    if (!on_path("sway")) {
      if (why) *why = "sway is not installed";
      return nullptr;
    }
    auto sway = std::unique_ptr<HeadlessSway>(new HeadlessSway());
    const auto& dir = sway->dir_.path();
    sway->runtime_ = dir / "runtime";
    sway->home_ = dir / "home";
    std::filesystem::create_directories(sway->runtime_);
    std::filesystem::create_directories(sway->home_);
    {
      std::ofstream out(dir / "sway.conf");
      out << "output HEADLESS-1 resolution 1280x800\nxwayland disable\n" << config << "\n";
    }
    ::chmod(sway->runtime_.c_str(), 0700);
    if (::getuid() == 0) {
      for (const auto& p : {dir, sway->runtime_, sway->home_, dir / "sway.conf"})
        if (::chown(p.c_str(), kNobody, kNobody) != 0) {
          if (why) *why = "could not hand the runtime folder to nobody";
          return nullptr;
        }
      ::chmod(dir.c_str(), 0755);
    }
    sway->log_ = (dir / "sway.log").string();
    auto env = sway->environment({{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"},
                                  {"WLR_LIBINPUT_NO_DEVICES", "1"}});
    std::erase_if(env, [](const std::string& e) { return e.starts_with("WAYLAND_DISPLAY="); });
    sway->compositor_ = Child(spawn_logged(sway->as_user({"sway", "-c", (dir / "sway.conf").string()}), env, sway->log_));
    if (!sway->compositor_) {
      if (why) *why = "sway could not be started";
      return nullptr;
    }
    const bool up = within(std::chrono::seconds(20), [&] {
      for (const auto& entry : std::filesystem::directory_iterator(sway->runtime_)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
          sway->display_ = name;
          return true;
        }
      }
      return false;
    });
    if (!up) {
      if (why) *why = "sway did not come up (see " + sway->log_ + ")";
      return nullptr;
    }
    return sway;
  }

  // The socket by path, for a connection of this process.
  std::string socket() const { return (runtime_ / display_).string(); }
  const std::filesystem::path& runtime_dir() const { return runtime_; }
  const std::string& log() const { return log_; }
  pid_t pid() const { return compositor_.pid(); }

  // The environment of a client in the session.
  std::vector<std::string> environment(std::vector<std::pair<std::string, std::string>> set = {}) const {
    set.emplace_back("XDG_RUNTIME_DIR", runtime_.string());
    set.emplace_back("HOME", home_.string());
    if (!display_.empty()) set.emplace_back("WAYLAND_DISPLAY", display_);
    auto env = test_support::environment(set);
    std::erase_if(env, [](const std::string& e) {
      return e.starts_with("DISPLAY=") || e.starts_with("DBUS_SESSION_BUS_ADDRESS=") || e.starts_with("XAUTHORITY=");
    });
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    return env;
  }

  // `argv` as the session's user.
  std::vector<std::string> as_user(std::vector<std::string> argv) const {
    if (::getuid() != 0) return argv;
    std::vector<std::string> out{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }

  // A client that keeps running (wl-copy --foreground, a window), its output
  // in the compositor's folder; ended when the Child goes.
  Child spawn(const std::vector<std::string>& argv, std::vector<std::pair<std::string, std::string>> set = {}) const {
    return Child(spawn_logged(as_user(argv), environment(std::move(set)), (dir_.path() / "clients.log").string()));
  }

  // A client fed `input` on its standard input, run to its end (at most
  // `limit`); its standard output, or none when it failed or ran too long.
  std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& input = {},
                                 std::chrono::seconds limit = std::chrono::seconds(20)) const {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string errors = (dir_.path() / "clients.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    auto full = as_user(argv);
    auto env = environment();
    std::vector<char*> args, envp;
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    Child child(pid);
    std::optional<std::string> result;
    if (pid > 0) {
      std::size_t written = 0;
      while (written < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(in[1]);
      in[1] = -1;
      std::string output;
      const auto deadline = std::chrono::steady_clock::now() + limit;
      char buffer[65536];
      bool ended = false;
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
          ended = true;
          break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
      }
      // Its exit status: only a client that ended well answers.
      int status = -1;
      while (ended && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          child.release();
          if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result = std::move(output);
          break;
        }
        ::usleep(10'000);
      }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    return result;
  }

 private:
  HeadlessSway() : dir_("tessaron-sway") {}

  TempDir dir_;
  std::filesystem::path runtime_, home_;
  std::string display_, log_;
  Child compositor_;
};

}  // namespace tessaron::test_support
