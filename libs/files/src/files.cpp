// Whole-file reads and the write through a temporary file and a rename, on
// the POSIX calls (so that every step's errno is the error reported).
#include "tessaron/files/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tessaron/files/links.hpp"
#include "tessaron/text/random_id.hpp"

namespace tessaron::files {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<void, WriteError> write_atomically(const fs::path& path, std::string_view content, fs::perms mode) {
  // Each call has a temporary file of its own, so calls that overlap never
  // write into one file.
  fs::path temporary;
  try {
    // In the folder of path, because rename() cannot move a file from one filesystem to another.
    temporary = path.parent_path() /
                (path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + text::random_id(12));
  } catch (const std::system_error& e) {
    return std::unexpected(WriteError{e.code()});
  }
  // O_EXCL makes the open fail if the name is taken, so no existing file is written into or,
  // later, removed as this call's own.
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<::mode_t>(mode)));
  if (!fd.is_open()) return std::unexpected(WriteError{last_error()});
  // From here on the temporary file is this call's: every failure removes it.
  const auto failed = [&temporary](std::error_code code, bool at_rename = false) {
    ::unlink(temporary.c_str());
    return std::unexpected(WriteError{code, at_rename});
  };
  if (auto written = write_all(fd.get(), content); !written) return failed(written.error());
  // The flush comes before the rename, so that path is not switched to bytes still waiting to be
  // stored.
  if (::fsync(fd.get()) != 0) return failed(last_error());
  // Closed by hand because close() can still report a write error, which the destructor would
  // drop; it must be known before the old file is replaced.
  if (fd.close() != 0) return failed(last_error());
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(last_error(), true);
  return {};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return std::unexpected(last_error());
  // Opening a folder for reading succeeds; it is the read that fails with EISDIR.
  return read_from(fd.get());
}

std::expected<std::optional<std::string>, std::error_code> read_file_if_exists(const fs::path& path) {
  auto content = read_file(path);
  if (content) return std::optional<std::string>(std::move(*content));
  // Only ENOENT counts as absence. A path that runs through a regular file gives ENOTDIR and stays
  // an error.
  if (content.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
  return std::unexpected(content.error());
}

std::error_code create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  // An empty path ends the recursion for a relative path: "a/b" asks for "a", whose parent is
  // empty.
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent_ec = create_private_dirs(dir.parent_path())) return parent_ec;
  }
  // EEXIST is let through, since another thread or process may have made the folder after the test
  // above; the check that follows catches something else standing at the name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  if (!std::filesystem::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::expected<void, std::string> own_private_dir(const fs::path& given) {
  // A final slash would have the link it ends at followed.
  fs::path dir = given;
  while (!dir.empty() && !dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  if (auto made = create_private_dirs(dir.parent_path()))
    return std::unexpected("Could not create " + dir.parent_path().string() + ": " + made.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("Could not create " + dir.string() + ": " + last_error().message());
  // Opened without following a link, so that what is checked is what is
  // changed.
  Descriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open()) {
    // Kept because lstat() below may overwrite errno. O_DIRECTORY with O_NOFOLLOW reports a link
    // as ENOTDIR just as it does a plain file, so lstat() has to tell the two apart.
    const int error = errno;
    struct stat entry {};
    if (::lstat(dir.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
      return std::unexpected(dir.string() + " is a symbolic link, not a folder");
    if (error == ENOTDIR) return std::unexpected(dir.string() + " is not a folder");
    return std::unexpected("Could not open " + dir.string() + ": " + std::error_code(error, std::system_category()).message());
  }
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0)
    return std::unexpected("Could not read " + dir.string() + ": " + last_error().message());
  // 07777 takes in the set-id and sticky bits, so 01700 is also reset, while a folder already at
  // exactly 0700 is not touched.
  if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
    return std::unexpected("Could not make " + dir.string() + " private: " + last_error().message());
  return {};
}

namespace {

constexpr std::string_view kDiskFull = "The disk is full: ";

}  // namespace

std::optional<std::string> disk_full_text(int error, const fs::path& folder) {
  if (error != ENOSPC && error != EDQUOT) return std::nullopt;
  return std::string(kDiskFull) + folder.string();
}

std::optional<std::string_view> disk_full_in(std::string_view message) {
  const auto at = message.find(kDiskFull);
  if (at == std::string_view::npos) return std::nullopt;
  return message.substr(at);
}

std::error_code tighten_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if path is a FIFO; O_NOFOLLOW turns a link
  // into ELOOP, which is reported as success below.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) return errno == ENOENT || errno == ELOOP ? std::error_code() : last_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return last_error();
  // 077 covers group and others: 0644 leaves 044 and gets tightened, while 0600, 0400 and 0700
  // leave 0 and stay as they are.
  if (!S_ISREG(status.st_mode) || (status.st_mode & 077) == 0) return {};
  if (::fchmod(file.get(), 0600) != 0) return last_error();
  return {};
}

}  // namespace tessaron::files
