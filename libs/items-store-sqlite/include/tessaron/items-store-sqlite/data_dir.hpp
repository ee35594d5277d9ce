#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessaron::items_store_sqlite::data_dir {

// The application identifier that names the per-user data folder.
std::string_view application_identifier() noexcept;

// `TESSARON_DATA_DIR` when set and not empty, unchanged; else the platform's
// per-user application-data folder joined with the application identifier;
// none when neither is known. Nothing is created.
std::optional<std::filesystem::path> data_dir_from(const std::optional<std::string>& env_value,
                                                   const std::optional<std::filesystem::path>& platform_data_dir);

// The per-user application-data folder: $XDG_DATA_HOME when it is an
// absolute path, else ".local/share" in the home folder.
std::optional<std::filesystem::path> platform_data_dir();

std::optional<std::filesystem::path> default_data_dir();

}  // namespace tessaron::items_store_sqlite::data_dir
