#pragma once

// The application's per-user folders on this platform, named by the
// application identifier:
//   data:  $XDG_DATA_HOME/<identifier>   (default ~/.local/share/<identifier>)
//   cache: $XDG_CACHE_HOME/<identifier>  (default ~/.cache/<identifier>)
//   logs:  $XDG_STATE_HOME/<identifier>/logs (default ~/.local/state/<identifier>/logs)
// An XDG variable that is unset, empty or not an absolute path is ignored.
// The item store's data folder is $TESSARON_DATA_DIR when set and not empty,
// else the application data folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::app::paths {

// Reads one environment variable; none when unset.
using Env = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
Env process_env();

class Resolver {
 public:
  Resolver(Env env, std::string identifier);

  // Each is resolved anew on every call; the error says what is missing.
  std::expected<std::filesystem::path, std::string> app_data_dir() const;
  std::expected<std::filesystem::path, std::string> app_cache_dir() const;
  std::expected<std::filesystem::path, std::string> app_log_dir() const;
  std::optional<std::filesystem::path> data_dir() const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::expected<std::filesystem::path, std::string> base(const char* variable, std::string_view fallback) const;

  Env env_;
  std::string identifier_;
};

}  // namespace tessaron::app::paths
