// Paths that cannot be turned aside by a symbolic link: a path resolved once
// into its link-free form, and that form opened by walking it from "/" one
// folder at a time without following a link, so that what a caller checked
// is what it acts on even when a link is planted or swapped in meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tessaron::files {

// An open file descriptor, closed when it goes; close() reports its own
// failure.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int close();

 private:
  int fd_ = -1;
};

// Whether a link standing at the last component is followed (an operation
// on what the path leads to: read, write, create) or kept (an operation on
// the folder entry itself: remove, rename).
enum class LastLink { follow, keep };

// The absolute `path` with every symbolic link replaced by what it leads to,
// as the system would follow it: "." dropped, ".." taken after the links
// before it. A link whose target does not exist is followed too, so the
// answer names the file that a write through it would create. The part that
// does not exist is kept as written; a ".." there is ENOENT. More than 40
// links is ELOOP; a relative path is EINVAL.
std::expected<std::filesystem::path, std::error_code> resolve_links(const std::filesystem::path& path,
                                                                    LastLink last = LastLink::follow);

// The folder at a link-free absolute path (as resolve_links answers it),
// opened with O_PATH by walking it from "/" without following a link: a
// component that is a link fails (ENOTDIR), and so does "." or "..".
std::expected<Descriptor, std::error_code> open_folder(const std::filesystem::path& path);

// The same walk, creating each folder that is missing on the way with `mode`
// (less the umask).
std::expected<Descriptor, std::error_code> make_folders(const std::filesystem::path& path, ::mode_t mode);

// The folder holding the last component of a link-free absolute path, opened
// by open_folder, and that component's name. "/" has none (EINVAL).
struct Entry {
  Descriptor folder;
  std::string name;
};
std::expected<Entry, std::error_code> open_entry(const std::filesystem::path& path);

// A link-free absolute path opened with `flags` (O_NOFOLLOW and O_CLOEXEC
// added) in the folder open_entry gives.
std::expected<Descriptor, std::error_code> open_file(const std::filesystem::path& path, int flags, ::mode_t mode = 0);

// Removes the entry `name` of the open folder and, when it is a folder,
// everything below it first. A link is removed as a link and never entered.
std::expected<void, std::error_code> remove_tree(int folder, const std::string& name);

// The bytes read from the descriptor until its end, or until `limit` bytes.
std::expected<std::string, std::error_code> read_from(int fd,
                                                      std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Writes every byte, resuming after a partial write or an interruption.
std::expected<void, std::error_code> write_all(int fd, std::string_view content);

}  // namespace tessaron::files
