// Whole-file reading and writing: a file's bytes read in one call, a file
// replaced as one step so that no reader ever sees it half-written, and
// folders made for their owner alone.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaron::files {

// Modes for a new file (the umask still applies).
// Readable and writable by its owner only.
inline constexpr std::filesystem::perms kOwnerOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
// Readable and writable by all, as the umask allows: what a program's files
// usually get.
inline constexpr std::filesystem::perms kUmaskDefault =
    kOwnerOnly | std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;

// Why an atomic write failed.
struct WriteError {
  std::error_code code;  // the failed step's errno
  // True when the new content was written and flushed, and only renaming it
  // over the file failed.
  bool at_rename = false;
};

// Replaces `path` with `content`. The bytes go to a temporary file of this
// call's own in the same folder ("<name>.tmp-<pid>-<random>", created with
// `mode`), are flushed to stable storage, and the temporary file is renamed
// over `path`. A reader sees the old file or the whole new one; writes that
// overlap (from threads or processes) never mix their bytes, the last rename
// wins. On any failure the temporary file is removed and `path` is left as
// it was. The folder must exist.
std::expected<void, WriteError> write_atomically(const std::filesystem::path& path, std::string_view content,
                                                 std::filesystem::perms mode);

// Every byte of the file at `path`. A missing file is the error ENOENT; a
// folder is EISDIR.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Every byte of the file at `path`, or none when there is no file there.
std::expected<std::optional<std::string>, std::error_code> read_file_if_exists(const std::filesystem::path& path);

// Makes `dir` and every missing folder above it with mode 0700 (as the
// umask allows); folders already there are left as they are.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace tessaron::files
