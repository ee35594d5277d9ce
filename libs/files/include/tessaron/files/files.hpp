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

// Makes `dir` a folder of the program's own: created as create_private_dirs
// does when missing, and set to 0700 when it is there already with a more
// open mode (a folder made beforehand, by another program or by hand). A
// symbolic link at `dir`, even one to a folder, and anything else that is not
// a folder are refused: what the program keeps there would land wherever the
// link leads. The error text names `dir`.
std::expected<void, std::string> own_private_dir(const std::filesystem::path& dir);

// What every road says of a write that found no room on its disk (the
// system's ENOSPC or EDQUOT), naming the folder written into:
// "The disk is full: {folder}". None for any other error.
std::optional<std::string> disk_full_text(int error, const std::filesystem::path& folder);
// The disk-full text inside a longer message (from its start to the end),
// when the message holds one.
std::optional<std::string_view> disk_full_in(std::string_view message);

// Sets the regular file at `path` to 0600 when its mode is more open. A
// missing file, a symbolic link and anything but a regular file are left as
// they are.
std::error_code tighten_file(const std::filesystem::path& path);

}  // namespace tessaron::files
