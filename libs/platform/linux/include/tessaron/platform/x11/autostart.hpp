#pragma once

// Launch at login as an XDG autostart entry:
// "<XDG_CONFIG_HOME or ~/.config>/autostart/<id>.desktop" running the
// program, with the program's icon (a theme's icon name or a file) when there
// is one. Plain file work: no toolkit and no display needed.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaron/platform/desktop.hpp"

namespace tessaron::platform::x11 {

class AutostartEntry final : public platform::LoginItem {
 public:
  // `icon`: the entry's Icon value, an icon theme's name or a file's path.
  AutostartEntry(std::string application_id, std::string name, std::filesystem::path program,
                 std::optional<std::string> icon = std::nullopt);
  std::string status() override;
  std::expected<void, std::string> set_enabled(bool enable) override;
  // Where the entry lives; none without a usable HOME or XDG_CONFIG_HOME.
  std::optional<std::filesystem::path> path() const;

 private:
  std::string id_;
  std::string name_;
  std::filesystem::path program_;
  std::optional<std::string> icon_;
};

// The icon an entry starting `program` names. An installed program (in
// "<prefix>/bin", where "<prefix>/share" is one of the XDG data folders
// `data_dirs` and holds `icon_name` in the hicolor icon theme) has its icon
// found by name wherever the desktop draws it; any other program (run from
// a build, or unpacked elsewhere) names the file `written`, when there is one.
std::optional<std::string> autostart_icon(const std::filesystem::path& program, std::string_view icon_name,
                                          const std::optional<std::filesystem::path>& written,
                                          std::span<const std::filesystem::path> data_dirs);

}  // namespace tessaron::platform::x11
