#pragma once

// The desktop entries of the installed applications (the XDG desktop entry
// and icon theme conventions), for the name and icon the desktop shows for a
// running application.
//
// An application's entry is the one whose desktop file id (its file name,
// with the folders below applications/ joined by "-") is one of the
// window's names (its GTK application id, its WM_CLASS class or instance)
// followed by ".desktop"; else the one whose StartupWMClass is one of them;
// else a file id that equals one of them but for letter case. The entries
// are looked up in applications/ of $XDG_DATA_HOME (~/.local/share) and
// then of each folder of $XDG_DATA_DIRS (/usr/local/share:/usr/share); of
// two with the same id the earlier folder's wins, and a hidden one hides the
// application. The name is the entry's Name in the user's language (from
// LC_ALL, LC_MESSAGES or LANG, the first that is set), else its Name. The
// icon is the entry's Icon: an absolute path, or a name looked up in the
// hicolor icon theme of the same data folders (the smallest PNG of at least
// 64 x 64 pixels, else the largest) and then in /usr/share/pixmaps. Only PNG
// files are taken.
//
// The folders are read once and again whenever one of them changes.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaron::platform::x11 {

struct XdgSettings {
  std::vector<std::filesystem::path> data_dirs;  // $XDG_DATA_HOME first, then $XDG_DATA_DIRS
  std::string locale;                            // as LC_MESSAGES names it ("de_DE.UTF-8"), or empty

  // From the environment, with the defaults the conventions give.
  static XdgSettings from_environment();
};

struct DesktopApplication {
  std::string name;
  std::optional<std::filesystem::path> icon_file;  // a PNG
};

class DesktopEntries {
 public:
  explicit DesktopEntries(XdgSettings settings);

  // The entry of the application whose window has these names, in order of
  // preference; none when no entry matches.
  std::optional<DesktopApplication> find(std::span<const std::string> names);

 private:
  struct Entry {
    std::filesystem::path file;
    std::string startup_wm_class;
    bool hidden = false;
  };
  void refresh();
  std::optional<std::filesystem::path> icon_file(const std::string& icon) const;

  XdgSettings settings_;
  std::vector<std::optional<std::filesystem::file_time_type>> stamps_;
  bool read_ = false;
  std::map<std::string, Entry> by_id_;  // the desktop file id without ".desktop"
};

}  // namespace tessaron::platform::x11
