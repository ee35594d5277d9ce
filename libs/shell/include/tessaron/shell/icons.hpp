#pragma once

// The program's icon set, compiled in from config/icons: one drawing at 32,
// 128, 256 and 512 pixels as PNG files. The windows use it as their default
// icon; the tray and the launch-at-login entry need files on disk, so the
// set is also written out as a small icon theme of the program's own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tessaron::shell::icons {

struct Icon {
  int size = 0;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

// Every size, smallest first.
std::span<const Icon> all();

// The icon's name inside the written theme.
inline constexpr std::string_view kName = "tessaron";

struct Theme {
  std::filesystem::path folder;  // a search path for icon themes
  // The file of the icon drawn at `size` pixels.
  std::filesystem::path file(int size) const;
};

// Writes the set below `folder` in the layout of an icon theme,
// "<folder>/hicolor/<n>x<n>/apps/tessaron.png". Files that already hold the
// right bytes are left alone, others are replaced atomically.
std::expected<Theme, std::string> write_theme(const std::filesystem::path& folder);

}  // namespace tessaron::shell::icons
