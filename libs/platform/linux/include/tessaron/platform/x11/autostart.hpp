#pragma once

// Launch at login as an XDG autostart entry:
// "<XDG_CONFIG_HOME or ~/.config>/autostart/<id>.desktop" running the
// program, with the program's icon file when there is one. Plain file work:
// no toolkit and no display needed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tessaron/platform/desktop.hpp"

namespace tessaron::platform::x11 {

class AutostartEntry final : public platform::LoginItem {
 public:
  AutostartEntry(std::string application_id, std::string name, std::filesystem::path program,
                 std::optional<std::filesystem::path> icon = std::nullopt);
  std::string status() override;
  std::expected<void, std::string> set_enabled(bool enable) override;
  // Where the entry lives; none without a usable HOME or XDG_CONFIG_HOME.
  std::optional<std::filesystem::path> path() const;

 private:
  std::string id_;
  std::string name_;
  std::filesystem::path program_;
  std::optional<std::filesystem::path> icon_;
};

}  // namespace tessaron::platform::x11
