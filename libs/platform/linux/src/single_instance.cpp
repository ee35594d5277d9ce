// One program per user: the flock()ed lock file and the request socket
// beside it (see single_instance.hpp).

#include "tessaron/platform/x11/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/platform/log.hpp"

namespace tessaron::platform::x11 {

namespace {

// Decides which of a user's starts keeps running and which one hands over. claim() either takes
// the lock and returns an object that is already listening, or sends the holder a one-line request
// and returns HandedOver once that is answered. serve() then starts the thread that answers later
// starts, and stop() ends it for good. The lock decides who may remove or create the socket's
// name, so the name is touched just while the lock is held. Requests arriving between claim() and
// serve() wait in the listen queue.
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kReopen = "reopen";
constexpr std::string_view kDone = "ok";
constexpr std::size_t kLongestLine = 64;
// How long the running program waits for a request once connected.
constexpr std::chrono::milliseconds kRequestTimeout{2000};
constexpr std::chrono::milliseconds kRetryPause{20};

std::string error_text(int code) { return std::strerror(code); }

// Resets the caller's variable to -1, so a second call does nothing and cleanup paths may overlap.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The socket's address, reached through the folder's descriptor: short
// whatever the folder's path, and always the folder that was checked.
sockaddr_un socket_address(int folder_fd) {
  // With descriptor 7 the path is /proc/self/fd/7/instance.sock, 29 characters and a terminating
  // zero, well within sun_path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto path = fmt::format("/proc/self/fd/{}/{}", folder_fd, kSocketName);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A failed query counts as another user, so a peer whose identity is unknown is turned away.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
  // Splits into whole seconds and leftover microseconds: 1500 ms becomes 1 s and 500000 us. All
  // zeros would mean no time limit to the kernel.
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_line(int fd, std::string_view text) {
  std::string line = std::string(text) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    // A stream socket may take part of the data: if 4 of the 7 bytes of "reopen\n" go out, the
    // next pass sends the other 3. MSG_NOSIGNAL turns a closed peer into an error return, where
    // SIGPIPE could end the program.
    ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One line without its line feed; none on a timeout, an error, the end of
// the stream or a line longer than kLongestLine.
std::optional<std::string> receive_line(int fd) {
  std::string line;
  // A line of exactly 64 characters still passes, because the loop runs once more to read its line
  // feed; a 65th character ends it.
  while (line.size() <= kLongestLine) {
    char c = 0;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

// Both values are ordinary outcomes; hard failures travel as the error text. claim() retries on
// unreachable but gives up on an error.
enum class Asked { answered, unreachable };

// Hands a reopen request to the lock's holder, waiting at most `timeout`
// for its answer (a holder still starting answers once it takes requests).
// Unreachable: nobody listens (the holder is starting or ending) or it
// closed without answering.
std::expected<Asked, std::string> ask_to_reopen(int folder_fd, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(fmt::format("no socket: {}", error_text(errno)));
  // The time left may be zero or negative by now; raising it to 1 ms keeps it from turning into an
  // unlimited wait.
  set_timeouts(fd, std::max(timeout, std::chrono::milliseconds(1)));
  sockaddr_un address = socket_address(folder_fd);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, since closing the descriptor may overwrite errno.
    int code = errno;
    close_fd(fd);
    if (code == ENOENT || code == ECONNREFUSED || code == EAGAIN || code == EINTR) return Asked::unreachable;
    return std::unexpected(fmt::format("could not reach it: {}", error_text(code)));
  }
  if (!peer_is_this_user(fd)) {
    close_fd(fd);
    return std::unexpected(std::string("its socket is held by another user"));
  }
  std::optional<std::string> answer;
  if (send_line(fd, kReopen)) answer = receive_line(fd);
  close_fd(fd);
  // A timeout ends here too. The holder may have exited meanwhile, so the caller tries the lock
  // again.
  if (!answer) return Asked::unreachable;
  if (*answer != kDone) return std::unexpected(fmt::format("it answered \"{}\"", *answer));
  return Asked::answered;
}

}  // namespace

// Picks a path without creating it. The fallback folder is shared between users, so the user id
// goes into the name: "app" for user 1000 gives /tmp/app-1000.
std::filesystem::path SingleInstance::default_folder(std::string_view application_id) {
  std::error_code error;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, error))
    return std::filesystem::path(runtime) / application_id;
  const char* temp = std::getenv("TMPDIR");
  std::filesystem::path base = temp != nullptr && *temp == '/' ? temp : "/tmp";
  return base / fmt::format("{}-{}", application_id, ::geteuid());
}

std::expected<SingleInstance::Claim, std::string> SingleInstance::claim(const std::filesystem::path& folder,
                                                                       std::chrono::milliseconds patience) {
  const std::string where = folder.string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("Could not create the folder {}: {}", where, error_text(errno)));
  // An existing name passed mkdir whatever it was; this open accepts just a real directory, not a
  // symbolic link. Later checks and opens go through the descriptor, so they concern this same
  // folder even if the path is replaced.
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return std::unexpected(fmt::format("The folder {} cannot be used: {}", where, error_text(errno)));
  int lock_fd = -1;
  // Callers build the text before the call, so errno is read before the closes can change it.
  auto fail = [&](std::string text) -> std::expected<Claim, std::string> {
    close_fd(lock_fd);
    close_fd(folder_fd);
    return std::unexpected(std::move(text));
  };

  struct stat info {};
  if (::fstat(folder_fd, &info) != 0) return fail(fmt::format("The folder {} cannot be used: {}", where, error_text(errno)));
  if (info.st_uid != ::geteuid()) return fail(fmt::format("The folder {} belongs to another user", where));
  // Ours but open to others: closed again before anything is made in it.
  if ((info.st_mode & 077) != 0 && ::fchmod(folder_fd, 0700) != 0)
    return fail(fmt::format("The folder {} cannot be made private: {}", where, error_text(errno)));

  // O_CLOEXEC matters for the lock: a child program inheriting the descriptor would keep the lock
  // held after this program ends. The file stays in place afterwards, so all starts lock the same
  // one.
  lock_fd = ::openat(folder_fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd < 0) return fail(fmt::format("Could not open the lock file in {}: {}", where, error_text(errno)));
  if (::fstat(lock_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return fail(fmt::format("The lock file in {} is not a file of this user", where));

  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // A socket left by a program that was killed goes.
      ::unlinkat(folder_fd, kSocketName, 0);
      int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = socket_address(folder_fd);
      if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listen_fd, 16) != 0) {
        int code = errno;
        close_fd(listen_fd);
        return fail(fmt::format("Could not listen for requests in {}: {}", where, error_text(code)));
      }
      // The object now owns all three descriptors.
      return Claim(std::unique_ptr<SingleInstance>(new SingleInstance(folder_fd, lock_fd, listen_fd)));
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(fmt::format("Could not lock {}/{}: {}", where, kLockName, error_text(errno)));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto asked = ask_to_reopen(folder_fd, left);
    if (!asked) return fail(fmt::format("The program holding {}/{} did not take the request: {}", where, kLockName, asked.error()));
    if (*asked == Asked::answered) {
      close_fd(lock_fd);
      close_fd(folder_fd);
      return Claim(HandedOver{});
    }
    // Checked after an attempt, so even zero patience gets one try at the lock and one request.
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(fmt::format("The program holding {}/{} does not answer", where, kLockName));
    std::this_thread::sleep_for(kRetryPause);
  }
}

SingleInstance::SingleInstance(int folder_fd, int lock_fd, int listen_fd)
    : folder_fd_(folder_fd), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

SingleInstance::~SingleInstance() {
  // Must come first: it joins the thread using the listening socket and needs folder_fd_ to remove
  // the socket's name.
  stop();
  // The lock goes last: a later start finds no socket of ours left behind.
  close_fd(lock_fd_);
  close_fd(folder_fd_);
}

// Works until stop() closes the listening socket. The handler runs on the new thread, not the
// caller's. If the thread cannot start, the pipe is closed and the call may be repeated.
std::expected<void, std::string> SingleInstance::serve(std::function<void()> on_reopen) {
  if (listen_fd_ < 0 || thread_.joinable()) return std::unexpected(std::string("Requests are already taken or stopped"));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(fmt::format("no pipe: {}", error_text(errno)));
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  try {
    thread_ = std::thread(&SingleInstance::run, this, std::move(on_reopen));
  } catch (const std::system_error& e) {
    close_fd(wake_read_);
    close_fd(wake_write_);
    return std::unexpected(fmt::format("no thread: {}", e.what()));
  }
  return {};
}

void SingleInstance::run(std::function<void()> on_reopen) {
  auto log = platform::log::logger("tessaron::single_instance");
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log->error("Requests of later starts are no longer taken: {}", error_text(errno));
      return;
    }
    // Looked at before the listening socket, so stopping wins over waiting requests.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (!peer_is_this_user(client)) {
      log->warn("A request from another user was refused");
      close_fd(client);
      continue;
    }
    // Clients are handled one at a time; without a limit, one that connects and sends nothing
    // would block later requests and stop().
    set_timeouts(client, kRequestTimeout);
    auto request = receive_line(client);
    if (request && *request == kReopen) {
      // Answered before the handler runs, so the later start need not wait for it to finish.
      send_line(client, kDone);
      on_reopen();
    } else {
      log->warn("An unknown request from a later start was ignored");
    }
    close_fd(client);
  }
}

// Can be called repeatedly. It waits for a running handler, so it must not be called from
// on_reopen, whose thread would be joining itself.
void SingleInstance::stop() {
  if (thread_.joinable()) {
    char wake = 1;
    // The byte is not read by run(), so the pipe stays readable and the wake-up is not lost if the
    // thread is busy with a client.
    while (::write(wake_write_, &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  close_fd(wake_read_);
  close_fd(wake_write_);
  if (listen_fd_ >= 0) {
    // Removed before the socket closes: later starts then wait for the lock.
    ::unlinkat(folder_fd_, kSocketName, 0);
    close_fd(listen_fd_);
  }
}

}  // namespace tessaron::platform::x11
