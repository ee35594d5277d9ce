#pragma once

// The files of a file drag: copies of an item's kept files, under their
// display names, in an export folder of their own below the folder
// "drag-out" of the application cache folder, where the receiving
// application can read them after the drop. Export folders older than an
// hour go at the next drag or start, and the whole drag-out folder at exit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "tessaron/json/json.hpp"

namespace tessaron::file_transfer::drag_out {

inline constexpr std::size_t kMaxFiles = 128;
inline constexpr std::uint64_t kMaxFileBytes = 8'388'608;
inline constexpr std::chrono::seconds kMaxExportAge{3'600};

// One file of a drag as the interface names it.
struct DragFileRequest {
  std::string name;                       // the display name
  std::string asset_id;                   // the file's asset in the item
  std::optional<std::string> local_path;  // relative to the clipboard folder
};

// {"name", "assetId", "localPath" (text, null or absent)}; other keys are
// ignored.
std::expected<DragFileRequest, std::string> read_drag_file_request(const json::Value& value);

// "<cache folder>/drag-out".
std::filesystem::path folder_of(const std::filesystem::path& cache_dir);

// A new export folder, named by a new id, inside the drag-out folder (made
// with its missing parents); both private (0700).
std::expected<std::filesystem::path, std::error_code> create_export_dir(const std::filesystem::path& drag_out_dir);

// Copies each requested file of the item (its kept asset, else the file its
// "localPath" names, each only when it is a regular file inside the
// clipboard folder) into a new export folder under a unique sanitised name.
// The exported paths in request order, or the text; on a failure the export
// folder is removed.
std::expected<std::vector<std::filesystem::path>, std::string> export_files(
    const std::filesystem::path& clipboard_root, const std::filesystem::path& drag_out_dir, std::string_view item_id,
    std::span<const DragFileRequest> requests);

// Prunes stale exports, then exports the files into the drag-out folder.
std::expected<std::vector<std::filesystem::path>, std::string> prepare_drag(
    const std::filesystem::path& clipboard_root, const std::filesystem::path& cache_dir, std::string_view item_id,
    std::span<const DragFileRequest> requests);

// Removes the entries of `folder` older than `max_age` (a folder with all it
// holds); the number removed. A missing folder removes nothing.
std::expected<std::size_t, std::error_code> prune(const std::filesystem::path& folder, std::chrono::seconds max_age,
                                                  std::chrono::system_clock::time_point now);

// prune() of the drag-out folder with an hour's age; failures are logged.
void prune_stale(const std::filesystem::path& cache_dir);

// Removes the drag-out folder with all it holds; failures are ignored.
void remove_all(const std::filesystem::path& cache_dir);

}  // namespace tessaron::file_transfer::drag_out
