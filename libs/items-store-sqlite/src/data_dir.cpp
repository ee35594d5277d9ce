/*
 * Works out where application data lives. default_data_dir gives a non-empty TESSARON_DATA_DIR
 * precedence and uses it unchanged; otherwise the application identifier is appended to the
 * platform directory, which is XDG_DATA_HOME or .local/share under the home directory. With none
 * of these known the result is nullopt.
 */
#include "tessaron/items-store-sqlite/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tessaron/build_config.hpp"

namespace tessaron::items_store_sqlite::data_dir {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  // sysconf returns -1 when the system states no limit, so 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A return of 0 with a null result means the user has no entry, hence both tests. pw_dir points
  // into `buffer`, so it is copied into the path before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::string_view application_identifier() noexcept { return build_config::kApplicationIdentifier; }

std::optional<std::filesystem::path> data_dir_from(const std::optional<std::string>& env_value,
                                                   const std::optional<std::filesystem::path>& platform_data_dir) {
  if (env_value && !env_value->empty()) return std::filesystem::path(*env_value);
  if (!platform_data_dir) return std::nullopt;
  return *platform_data_dir / application_identifier();
}

std::optional<std::filesystem::path> platform_data_dir() {
  // A relative value is ignored and the home directory is used instead.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> default_data_dir() {
  return data_dir_from(env("TESSARON_DATA_DIR"), platform_data_dir());
}

}  // namespace tessaron::items_store_sqlite::data_dir
