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
#include <utility>
#include <vector>

extern char** environ;

namespace tessaron::test_support {

// A child process ended (SIGTERM, then SIGKILL) when dropped.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = other.pid_;
      other.pid_ = -1;
    }
    return *this;
  }
  ~Child() { stop(); }
  pid_t pid() const { return pid_; }
  explicit operator bool() const { return pid_ > 0; }
  // Forgets a child that was waited for elsewhere.
  void release() { pid_ = -1; }

  // Waits up to `timeout` for the child to end by itself; true when it has
  // (it is then forgotten).
  bool wait_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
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

// A child whose standard output the test reads line by line.
struct Reading {
  Child child;
  int fd = -1;
  std::string pending;

  Reading() = default;
  Reading(Reading&& other) noexcept : child(std::move(other.child)), fd(other.fd), pending(std::move(other.pending)) {
    other.fd = -1;
  }
  Reading& operator=(Reading&& other) noexcept {
    if (this != &other) {
      child.stop();
      if (fd >= 0) ::close(fd);
      child = std::move(other.child);
      fd = std::exchange(other.fd, -1);
      pending = std::move(other.pending);
    }
    return *this;
  }
  ~Reading() {
    child.stop();
    if (fd >= 0) ::close(fd);
  }

  // Everything the child writes until it closes its output; none after
  // `timeout`.
  std::optional<std::string> rest(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    return std::exchange(pending, {});
  }

  // The next line, without its line feed; none at the end or after `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto end = pending.find('\n'); end != std::string::npos) {
        std::string out = pending.substr(0, end);
        pending.erase(0, end + 1);
        return out;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd < 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

namespace detail {

// What the child's standard input is: nothing, a text written and closed at
// once, or a pipe the caller keeps writing to.
enum class Input { none, text, kept };

inline Reading spawn(const std::vector<std::string>& argv, Input mode, std::string_view text, int* kept_input) {
  Reading out;
  int pipe_fds[2] = {-1, -1};
  int in[2] = {-1, -1};
  // Close-on-exec, so that no other child inherits an end and holds a pipe open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
  if (mode != Input::none && ::pipe2(in, O_CLOEXEC) != 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (mode != Input::none) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (mode != Input::none) ::close(in[0]);
  if (mode == Input::text) {
    std::size_t done = 0;
    while (rc == 0 && done < text.size()) {
      const ssize_t n = ::write(in[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
  }
  if (rc != 0) {
    ::close(pipe_fds[0]);
    if (mode == Input::kept) ::close(in[1]);
    return out;
  }
  if (mode == Input::kept) *kept_input = in[1];
  out.child = Child(pid);
  out.fd = pipe_fds[0];
  return out;
}

}  // namespace detail

// With `input`, the child's standard input is fed from it (written and
// closed at once); else it reads nothing.
inline Reading spawn_reading(const std::vector<std::string>& argv,
                             const std::optional<std::string>& input = std::nullopt) {
  return detail::spawn(argv, input ? detail::Input::text : detail::Input::none, input ? *input : "", nullptr);
}

// A child the caller talks to: `input` receives the write end of its
// standard input (-1 when it could not start), which the caller closes.
inline Reading spawn_talking(const std::vector<std::string>& argv, int& input) {
  input = -1;
  return detail::spawn(argv, detail::Input::kept, "", &input);
}

// Runs `argv` to its end and answers its standard output; none when it
// could not start, did not end within `timeout` (it is then killed) or did
// not exit with 0.
inline std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  Reading child = spawn_reading(argv);
  if (!child.child) return std::nullopt;
  auto text = child.rest(timeout);
  if (!text) return std::nullopt;
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(child.child.pid(), &status, WNOHANG) == child.child.pid()) {
      child.child.release();
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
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
    const std::string fd = std::to_string(fds[1]);
    // -noreset: the server would otherwise start afresh whenever its last
    // client leaves (between two tests), refusing connections meanwhile.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp",
                                     "-noreset", "-screen", "0", "640x480x24"};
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
    server_ = Child(pid);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1) break;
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

// The one Xvfb the tests of a process share: started at the first call and
// ended at exit; every call points DISPLAY at it. Its display is empty when it
// did not start.
inline const Xvfb& shared_xvfb() {
  static const Xvfb server;
  if (!server.display().empty()) ::setenv("DISPLAY", server.display().c_str(), 1);
  return server;
}

}  // namespace tessaron::test_support
