/*
 * Works out the per-user folders from environment variables, all read through env_. The app_
 * methods share base(), which picks the root, and append the identifier; data_dir() tries its own
 * override before falling back on app_data_dir(). Paths are only composed here: no folder is
 * created or checked for existence.
 */
#include "tessaron/app/paths.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace tessaron::app::paths {

Env process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later setenv or putenv may change the text getenv points to.
    return std::string(value);
  };
}

Resolver::Resolver(Env env, std::string identifier) : env_(std::move(env)), identifier_(std::move(identifier)) {}

// With HOME=/home/u, an XDG_DATA_HOME of "data" is relative and so gives /home/u/.local/share. The
// fallback must be relative, as operator/ would drop HOME before an absolute one.
std::expected<std::filesystem::path, std::string> Resolver::base(const char* variable, std::string_view fallback) const {
  if (auto value = env_(variable); value && !value->empty()) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  auto home = env_("HOME");
  if (!home || home->empty() || !std::filesystem::path(*home).is_absolute())
    return std::unexpected(fmt::format("Could not resolve the folder: neither {} nor HOME is usable", variable));
  return std::filesystem::path(*home) / fallback;
}

std::expected<std::filesystem::path, std::string> Resolver::app_data_dir() const {
  auto folder = base("XDG_DATA_HOME", ".local/share");
  if (!folder) return folder;
  return *folder / identifier_;
}

std::expected<std::filesystem::path, std::string> Resolver::app_cache_dir() const {
  auto folder = base("XDG_CACHE_HOME", ".cache");
  if (!folder) return folder;
  return *folder / identifier_;
}

std::expected<std::filesystem::path, std::string> Resolver::app_log_dir() const {
  auto folder = base("XDG_STATE_HOME", ".local/state");
  if (!folder) return folder;
  return *folder / identifier_ / "logs";
}

std::optional<std::filesystem::path> Resolver::data_dir() const {
  // TESSARON_DATA_DIR when set and not empty, taken as written (a relative
  // value too); else the per-user data folder of the identifier.
  if (auto value = env_("TESSARON_DATA_DIR"); value && !value->empty()) return std::filesystem::path(*value);
  auto data = app_data_dir();
  // The error text is lost here; the caller learns only that there is no folder.
  if (!data) return std::nullopt;
  return *data;
}

}  // namespace tessaron::app::paths
