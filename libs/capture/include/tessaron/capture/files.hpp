#pragma once

// Files the user copied in another application: their MIME types, and
// staging them (copying them into the folder of a capture, under safe names,
// tessaron/files/names.hpp) within the capture's limits, with a count of
// every file left out and why.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/snapshot/item_records.hpp"

namespace tessaron::capture {

inline constexpr std::size_t kMaxStagedFiles = 128;
inline constexpr std::uint64_t kMaxFileBytes = 8'388'608;
inline constexpr std::uint64_t kMaxStagedBytes = 33'554'432;
inline constexpr std::size_t kMaxCollectedPaths = 128;

// One staged file of a capture: the same record the store keeps among an
// item's files, written by snapshot::to_json.
using snapshot::ItemFile;

// Copied files one capture left out.
struct Skipped {
  std::uint32_t too_large = 0;   // above the file limit or the bytes left
  std::uint32_t too_many = 0;    // beyond the file maximum or the paths examined
  std::uint32_t not_files = 0;   // no file name, or not a regular file
  std::uint32_t unreadable = 0;  // failed to open, inspect, create or copy

  bool any() const noexcept { return too_large != 0 || too_many != 0 || not_files != 0 || unreadable != 0; }
  friend bool operator==(const Skipped&, const Skipped&) = default;
};

struct Staged {
  std::vector<ItemFile> files;                      // in the order of the paths
  std::map<std::string, std::string> local_assets;  // asset id -> file name (the asset id)
  Skipped skipped;
};

// {"tooLarge":..,"tooMany":..,"notFiles":..,"unreadable":..}
nlohmann::ordered_json to_json(const Skipped& skipped);

// a + b, staying at the largest 32-bit count.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) noexcept;

// The file paths of one capture: at most 128 distinct paths in the order
// first seen, and a count of the paths and items that did not fit.
class PathCollector {
 public:
  // A path already held is dropped; a new one is kept while fewer than 128
  // are held, else counted as overflow.
  void push(std::filesystem::path path);
  void add_overflow(std::uint64_t count) noexcept { overflow_ = saturating_add(overflow_, count); }
  const std::vector<std::filesystem::path>& paths() const noexcept { return paths_; }
  std::uint32_t overflow() const noexcept { return overflow_; }

 private:
  std::vector<std::filesystem::path> paths_;
  std::uint32_t overflow_ = 0;
};

// Copies each path into `capture_folder` under a new asset id, within the
// byte budget (capped at 32 MiB) and the file maximum (capped at 128). Never
// fails as a whole: every path is staged or counted in `skipped`, and a
// half-written copy is removed.
Staged stage_into(const std::filesystem::path& capture_folder, std::span<const std::filesystem::path> paths,
                  std::uint64_t byte_budget, std::size_t file_maximum);

// An open file descriptor, closed when dropped.
class OpenFile {
 public:
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  OpenFile(const OpenFile&) = delete;
  ~OpenFile();
  int fd() const noexcept { return fd_; }
  // Size from the status read when the file was opened.
  std::uint64_t size = 0;

 private:
  int fd_;
};

enum class OpenFailure { not_regular, unreadable };

// Opens the path read-only without blocking (symbolic links followed) and
// keeps it only when it is a regular file.
std::expected<OpenFile, OpenFailure> open_regular(const std::filesystem::path& path);

// "image/png" and the like from the name's extension; none without a known
// extension.
std::optional<std::string> guess_mime_type(std::string_view name);

}  // namespace tessaron::capture
