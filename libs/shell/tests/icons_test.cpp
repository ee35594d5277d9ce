// The compiled-in icon set and the icon theme folder written from it.

#include "tessaron/shell/icons.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tessaron/files/files.hpp"
#include "tessaron/image/image.hpp"

namespace tessaron::shell::icons {
namespace {

namespace fs = std::filesystem;

std::string_view text_of(const Icon& icon) {
  return {reinterpret_cast<const char*>(icon.png.data()), icon.png.size()};
}

TEST(Icons, EverySizeIsASquareRgbaPngOfThatSize) {
  std::vector<int> sizes;
  for (const auto& icon : all()) {
    sizes.push_back(icon.size);
    auto decoded = image::decode(text_of(icon));
    ASSERT_TRUE(decoded) << icon.size;
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(icon.size));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(icon.size));
    EXPECT_EQ(decoded->layout, image::PixelLayout::rgba);
    // Transparent corners around an opaque drawing.
    EXPECT_EQ(decoded->pixels[3], 0) << icon.size;
    const std::size_t centre = (static_cast<std::size_t>(icon.size) / 2 * static_cast<std::size_t>(icon.size) +
                                static_cast<std::size_t>(icon.size) / 2) * 4;
    EXPECT_EQ(decoded->pixels[centre + 3], 255) << icon.size;
    if (icon.size == 512) {
      EXPECT_EQ(decoded->pixels.size(), 1048576U);
    }
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 128, 256, 512}));
}

TEST(Icons, TheThemeFolderHoldsEverySizeAndIsMendedWhenWrittenAgain) {
  const fs::path folder = fs::temp_directory_path() / ("icons-test-" + std::to_string(getpid()));
  fs::remove_all(folder);
  auto theme = write_theme(folder);
  ASSERT_TRUE(theme) << theme.error();
  EXPECT_EQ(theme->folder, folder);
  EXPECT_EQ(theme->file(512), folder / "hicolor/512x512/apps/tessaron.png");
  for (const auto& icon : all()) {
    auto written = files::read_file(theme->file(icon.size));
    ASSERT_TRUE(written) << icon.size;
    EXPECT_EQ(*written, text_of(icon)) << icon.size;
  }
  // The theme is the user's alone: folders 0700, files 0600.
  const auto private_modes = [&](const char* when) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto mode = entry.status().permissions() & fs::perms::all;
      EXPECT_EQ(mode, entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
          << when << ": " << entry.path();
    }
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << when;
  };
  private_modes("written");
  // A damaged file is replaced; the others stay as they are, but one an
  // earlier run left open to others is closed, as is the theme's folder.
  std::ofstream(theme->file(128), std::ios::trunc) << "damaged";
  const auto untouched = fs::last_write_time(theme->file(32));
  fs::permissions(theme->file(32), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(write_theme(folder));
  EXPECT_EQ(*files::read_file(theme->file(128)), text_of(all()[1]));
  EXPECT_EQ(fs::last_write_time(theme->file(32)), untouched);
  private_modes("written again");

  // A file where a folder must go: the error names the icon.
  fs::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  auto refused = write_theme(folder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Could not write the icon " + (folder / "hicolor/32x32/apps/tessaron.png").string(), 0),
            0U)
      << refused.error();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tessaron::shell::icons
