// Link resolution and the link-free walk on the POSIX *at calls: every
// folder on the way is opened relative to the one before it with O_NOFOLLOW.
#include "tessaron/files/links.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <deque>
#include <vector>

namespace tessaron::files {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the system allows

std::error_code last_error() { return {errno, std::system_category()}; }
std::unexpected<std::error_code> failure(int error) { return std::unexpected(std::error_code(error, std::system_category())); }

// The components of an absolute path, without the empty ones a repeated or
// trailing "/" gives.
std::vector<std::string> parts_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.relative_path()) {
    auto text = part.string();
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

// Holds one open folder at a time and opens the next component relative to it, so renaming or
// swapping a folder already passed cannot redirect the rest of the walk. "/" yields the root
// itself. With create false, mode is unused.
std::expected<Descriptor, std::error_code> walk(const fs::path& path, bool create, ::mode_t mode = 0) {
  if (!path.is_absolute()) return failure(EINVAL);
  Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(last_error());
  for (const auto& part : parts_of(path)) {
    if (part == "." || part == "..") return failure(EINVAL);
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Descriptor next(::openat(folder.get(), part.c_str(), kFlags));
    if (!next.is_open() && errno == ENOENT && create) {
      // Another process may make the folder between the two calls, so EEXIST is accepted; the
      // second open still refuses the name if it is a link or not a folder.
      if (::mkdirat(folder.get(), part.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
      next = Descriptor(::openat(folder.get(), part.c_str(), kFlags));
    }
    if (!next.is_open()) return std::unexpected(last_error());
    folder = std::move(next);
  }
  return folder;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// fd_ is cleared before the call, so the destructor does not close the same number again, even
// when this close fails.
int Descriptor::close() { return ::close(std::exchange(fd_, -1)); }

// Moves components from pending to done one at a time, and puts a link's target back at the front
// of pending. For "/a/link/../x" with link leading to "/b/c", done goes "/a", "/", "/b", "/b/c",
// back to "/b" and ends as "/b/x".
std::expected<fs::path, std::error_code> resolve_links(const fs::path& path, LastLink last) {
  if (!path.is_absolute()) return failure(EINVAL);
  auto initial = parts_of(path);
  std::deque<std::string> pending(initial.begin(), initial.end());
  fs::path done = "/";
  bool missing = false;  // from here on nothing exists, so nothing is a link
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (missing) return failure(ENOENT);
      // The links in done are already replaced, so its parent is the real one; the parent of "/"
      // is "/" again.
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    // pending is empty only for the last component, so with keep a link there is added unread,
    // while links before it are still followed.
    if (missing || (last == LastLink::keep && pending.empty())) {
      done = std::move(next);
      continue;
    }
    struct ::stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      // ENOTDIR comes when the path goes on below a regular file; the rest is then kept as
      // written, as for a missing name.
      if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(last_error());
      missing = true;
      done = std::move(next);
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      done = std::move(next);
      continue;
    }
    // Also ends links that lead to each other: the 41st link met gives ELOOP.
    if (++links > kMaxLinks) return failure(ELOOP);
    std::error_code error;
    fs::path target = fs::read_symlink(next, error);
    if (error) return std::unexpected(error);
    // A relative target starts from done, which is still the folder holding the link because next
    // has not been taken over.
    if (target.is_absolute()) done = "/";
    std::vector<std::string> spliced;
    for (const auto& piece : target) {
      auto text = piece.string();
      if (!text.empty() && text != "/") spliced.push_back(std::move(text));
    }
    pending.insert(pending.begin(), spliced.begin(), spliced.end());
  }
  return done;
}

std::expected<Descriptor, std::error_code> open_folder(const fs::path& path) { return walk(path, false); }

std::expected<Descriptor, std::error_code> make_folders(const fs::path& path, ::mode_t mode) {
  return walk(path, true, mode);
}

std::expected<Entry, std::error_code> open_entry(const fs::path& path) {
  if (!path.is_absolute()) return failure(EINVAL);
  auto parts = parts_of(path);
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return failure(EINVAL);
  fs::path folder = "/";
  // For "/a/b/c" this opens "/a/b" and leaves "c" as the name; with one component the folder stays
  // "/".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder /= parts[i];
  auto opened = open_folder(folder);
  if (!opened) return std::unexpected(opened.error());
  return Entry{std::move(*opened), parts.back()};
}

std::expected<Descriptor, std::error_code> open_file(const fs::path& path, int flags, ::mode_t mode) {
  auto entry = open_entry(path);
  if (!entry) return std::unexpected(entry.error());
  // O_NOFOLLOW guards the last component, which open_entry() names but does not check.
  Descriptor fd(::openat(entry->folder.get(), entry->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.is_open()) return std::unexpected(last_error());
  return fd;
}

std::expected<void, std::error_code> remove_tree(int folder, const std::string& name) {
  struct ::stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
  if (S_ISDIR(info.st_mode)) {
    // A folder swapped for a link since fstatat() makes this open fail instead of being entered.
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    // On success the listing owns fd and closedir() closes it; only after a failure is fd closed
    // here.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    // The names are collected before the first removal, so that deleting entries cannot disturb
    // the reading.
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error, and only errno tells them apart.
    errno = 0;
    while (const ::dirent* item = ::readdir(listing)) {
      std::string child = item->d_name;
      if (child != "." && child != "..") names.push_back(std::move(child));
    }
    std::expected<void, std::error_code> done;
    if (errno != 0) done = std::unexpected(last_error());
    for (const auto& child : names) {
      // The first failure stops the removal; entries removed until then stay removed.
      if (!done) break;
      done = remove_tree(::dirfd(listing), child);
    }
    ::closedir(listing);
    if (!done) return done;
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(last_error());
    return {};
  }
  if (::unlinkat(folder, name.c_str(), 0) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::error_code> read_from(int fd, std::uint64_t limit) {
  std::string content;
  struct ::stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // The size is only a hint for the allocation: the loop below reads until the end or the limit,
    // even if the file grows or reports size 0.
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit)));
  }
  char buffer[16384];
  while (content.size() < limit) {
    // With a limit of 20,000 the first read asks for 16,384 bytes and, if it is filled, the second
    // for 3,616.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - content.size()));
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace tessaron::files
