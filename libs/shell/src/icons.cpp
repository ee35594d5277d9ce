// Writing the compiled-in icon set out as an icon theme folder.

#include "tessaron/shell/icons.hpp"

#include <system_error>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"

namespace tessaron::shell::icons {

// The path follows the icon theme layout, with the size given once and written twice: a size of 48
// gives folder/hicolor/48x48/apps and the name with ".png".
std::filesystem::path Theme::file(int size) const {
  return folder / "hicolor" / fmt::format("{0}x{0}", size) / "apps" / fmt::format("{}.png", kName);
}

std::expected<Theme, std::string> write_theme(const std::filesystem::path& folder) {
  Theme theme{folder};
  // The folder is secured before anything is put in it. A failure here belongs to no single icon,
  // so the message borrows the first one's path, which needs a set that is not empty.
  if (auto owned = files::own_private_dir(folder); !owned)
    return std::unexpected(fmt::format("Could not write the icon {}: {}", theme.file(all().front().size).string(), owned.error()));
  for (const Icon& icon : all()) {
    auto file = theme.file(icon.size);
    auto dir = file.parent_path();
    std::string_view bytes(reinterpret_cast<const char*>(icon.png.data()), icon.png.size());
    if (auto error = files::create_private_dirs(dir))
      return std::unexpected(fmt::format("Could not write the icon {}: {}", file.string(), error.message()));
    auto present = files::read_file_if_exists(file);
    // Three cases lead to a write: the read failed, the file is missing, or its bytes differ. An
    // icon already up to date keeps its file.
    if (!present || !*present || **present != bytes) {
      auto written = files::write_atomically(file, bytes, files::kOwnerOnly);
      if (!written)
        return std::unexpected(fmt::format("Could not write the icon {}: {}", file.string(), written.error().code.message()));
    } else {
      (void)files::tighten_file(file);  // one an earlier run wrote more open
    }
  }
  return theme;
}

}  // namespace tessaron::shell::icons
