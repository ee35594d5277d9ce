#pragma once

// The clipboard folder and its private staging folder, their clean-up at
// start, and the report of files a capture left out.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/capture/files.hpp"

namespace tessaron::clipboard_folder {

// The folder "clipboard" of the application data folder; "App data
// directory is unavailable: {}" when that folder cannot be resolved. Neither
// creates nor checks it.
std::expected<std::filesystem::path, std::string> clipboard_root(const app::AppHandle& app);

inline constexpr std::chrono::seconds kMaxStagedAge{86'400};

// <app data>/clipboard/staging
std::filesystem::path staging_dir(const std::filesystem::path& app_data_dir);

// Makes the folder one of the program's own (files::own_private_dir): created
// with its missing parents, each 0700, and set to 0700 when it existed more
// open; a link or a file in its place is refused. The error names the folder.
std::expected<void, std::string> ensure(const std::filesystem::path& path);

// Removes the regular files of the folder older than max_age (a file dated in
// the future has age 0); folders and symbolic links stay. Failures on single
// entries are logged and passed over. The number removed, or the error of
// reading the folder.
std::expected<std::size_t, std::string> prune(const std::filesystem::path& path, std::chrono::seconds max_age,
                                              std::chrono::system_clock::time_point now);

// Removes the capture folders (folders named by a capture id) of the
// clipboard folder older than max_age, with their contents: a capture whose
// event never reached the interface is otherwise never removed. "copies" and
// "staging" are never touched. The number removed, or the error of reading
// the folder (a missing folder removes nothing).
std::expected<std::size_t, std::string> prune_capture_folders(const std::filesystem::path& clipboard_root,
                                                              std::chrono::seconds max_age,
                                                              std::chrono::system_clock::time_point now);

// Emits "fileSkipped" with the counts when any is not 0; an emit failure is
// logged ("Skipped files event failed: {}") and swallowed.
void report_skipped(app::AppHandle& app, const capture::Skipped& skipped);

}  // namespace tessaron::clipboard_folder
