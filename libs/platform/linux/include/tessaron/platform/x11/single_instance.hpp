#pragma once

// One program per user: a lock file held with flock() for as long as the
// program lives, and a Unix socket beside it on which the running program
// takes requests from later starts. A later start that finds the lock held
// asks the holder to reopen (show its panel) and ends. The kernel releases
// the lock when its holder ends in any way, so a killed program leaves
// nothing that blocks the next start. Both files live in a folder of this
// user alone: "<XDG_RUNTIME_DIR>/<id>", or "<TMPDIR or /tmp>/<id>-<uid>"
// without a runtime folder (unset, relative or missing); neither needs a
// display or a session bus.
// Each side checks that the other end of the socket runs as the same user.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace tessaron::platform::x11 {

class SingleInstance {
 public:
  // The folder of the lock and the socket for this application and user.
  static std::filesystem::path default_folder(std::string_view application_id);

  // Another program holds the lock and took the reopen request.
  struct HandedOver {};
  using Claim = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;

  // Creates `folder` (mode 0700) when missing and refuses one that is not a
  // folder of this user closed to everyone else. Then takes the lock, or
  // hands a reopen request to its holder; while the holder is starting or
  // ending and cannot be reached yet, tries again until `patience` is over.
  static std::expected<Claim, std::string> claim(const std::filesystem::path& folder,
                                                 std::chrono::milliseconds patience);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes requests on a thread of its own until stop(); `on_reopen` runs on
  // that thread once for each reopen request of this user.
  std::expected<void, std::string> serve(std::function<void()> on_reopen);

  // Stops taking requests and removes the socket; the lock stays held until
  // this object goes, so later starts wait for this program to end.
  void stop();

 private:
  SingleInstance(int folder_fd, int lock_fd, int listen_fd);
  void run(std::function<void()> on_reopen);

  int folder_fd_ = -1;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread thread_;
};

}  // namespace tessaron::platform::x11
