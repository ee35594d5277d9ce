/*
 * Runs helper processes for X11 tests and ties each one's life to a C++ object. Child owns one
 * process id and reaps it; spawn() starts a program and hands its id back in a Child, and Xvfb
 * keeps its server in one. The Xvfb constructor blocks until the server has reported its display
 * number through a pipe, so check display() before starting clients. spawn() passes the parent's
 * environment on unchanged, so a client finds the display only if that environment or its
 * arguments name it.
 */
#pragma once

// A private X server for a test or benchmark: Xvfb on a display number it
// picks itself (-displayfd), and child programs (xclip) that are ended by
// their process id. Every wait has a timeout.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaron::xtest {

// A child process ended (SIGTERM, then SIGKILL) when dropped.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  // The source gives up its id, so only one Child signals and reaps a process.
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      // The process already owned is ended first; overwriting its id would leave it running with
      // no owner.
      stop();
      pid_ = other.pid_;
      other.pid_ = -1;
    }
    return *this;
  }
  ~Child() { stop(); }
  pid_t pid() const { return pid_; }
  explicit operator bool() const { return pid_ > 0; }

  void stop() {
    // This guard matters beyond empty objects: kill() with 0 or -1 signals a whole process group
    // or every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 200 tries of 10 ms give the process about 2 seconds to leave on its own before SIGKILL.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // Once reaped, the id may be reused by the system, so it must not be signalled again.
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Starts `argv` with its standard input fed from `input` (written and closed
// at once) and its other output discarded.
inline Child spawn(const std::vector<std::string>& argv, const std::optional<std::string>& input = std::nullopt,
                   int extra_fd = -1) {
  int in[2] = {-1, -1};
  if (input && ::pipe(in) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // Without this the child would hold a write end of its own standard input and never see end of
    // file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  (void)extra_fd;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    ::close(in[0]);
    if (rc == 0) {
      std::size_t done = 0;
      // write() may take fewer bytes than asked, so each round continues from `done`.
      while (done < input->size()) {
        ssize_t n = ::write(in[1], input->data() + done, input->size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(in[1]);
  }
  return rc == 0 ? Child(pid) : Child();
}

class Xvfb {
 public:
  // Starts the server; display() is empty when it did not come up in 10 s.
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The write end stays open across exec under the same number, so the server can be told it as
    // text.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "640x480x24"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      return;
    }
    // Ownership is taken before the wait, so a failed start still ends the process.
    server_ = Child(pid);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      // Waiting in slices of 100 ms lets the loop recheck the deadline while the server is silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      // The parent has closed its write end, so a server that exits early shows up here as end of
      // file.
      if (::read(fds[0], &c, 1) != 1) break;
      // The newline marks the number as complete: "99\n" gives ":99", while digits without it
      // leave the display empty.
      if (c == '\n') {
        display_ = ":" + number;
        break;
      }
      number += c;
    }
    ::close(fds[0]);
    if (display_.empty()) server_.stop();
  }
  const std::string& display() const { return display_; }

 private:
  Child server_;
  std::string display_;
};

}  // namespace tessaron::xtest
