// The desktop-entry lookup of an application's name and icon, over data
// folders of the test's own.

#include "tessaron/platform/x11/desktop_entries.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tessaron/test-support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tessaron::platform::x11::DesktopEntries;
using tessaron::platform::x11::XdgSettings;

// Each test gets a fixture of its own, and so an empty temporary folder; nothing written by one
// test is seen by the next.
class DesktopEntriesTest : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed and
  // closed before the path goes back to the caller, who may look it up at once or compare it with
  // a found icon.
  fs::path write(const fs::path& relative, const std::string& text) {
    const fs::path path = temp.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The order of the two data folders matters: home comes first, and its entries are expected to
  // win over those of the same id in system.
  XdgSettings settings(std::string locale = "") const {
    return XdgSettings{{temp.path() / "home", temp.path() / "system"}, std::move(locale)};
  }
  // Turns "no application" into an empty optional, so a table can hold both outcomes. The object
  // is taken by reference so that a test can ask the same one again after changing the files.
  std::optional<std::string> name(DesktopEntries& entries, std::vector<std::string> names) {
    auto app = entries.find(names);
    if (!app) return std::nullopt;
    return app->name;
  }

  tessaron::test_support::TempDir temp{"desktop-entries-test"};
};

TEST_F(DesktopEntriesTest, MatchesByFileIdThenStartupClassThenIdWithoutCase) {
  write("system/applications/libreoffice-writer.desktop",
        "[Desktop Entry]\nType=Application\nName=LibreOffice Writer\nIcon=libreoffice-writer\n");
  // Only StartupWMClass ties the name Viewer-bin to this entry; the file id org.example.Viewer
  // shares no full name with it.
  write("system/applications/org.example.Viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=Picture Viewer\nStartupWMClass=Viewer-bin\n");
  // The window says Pcmanfm, which equals this id only when case is ignored. The case with that
  // name alone shows that no lower-case second name is needed.
  write("system/applications/pcmanfm.desktop", "[Desktop Entry]\nType=Application\nName=File Manager PCManFM\n");
  // An entry in a subfolder has the folder in its id, joined by a dash: kde4/okular.desktop is
  // asked for as kde4-okular.
  write("system/applications/kde4/okular.desktop", "[Desktop Entry]\nType=Application\nName=Okular\n");
  // The user's entry of the same id wins over the system's; a hidden one
  // hides the application.
  write("system/applications/firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\n");
  write("home/applications/firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=My Browser\n");
  write("system/applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\n");
  write("home/applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");

  DesktopEntries entries(settings());
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {{"libreoffice-writer", "libreoffice-writer"}, "LibreOffice Writer"},
      {{"Viewer-bin", "viewer-bin"}, "Picture Viewer"},
      {{"Pcmanfm", "pcmanfm"}, "File Manager PCManFM"},
      {{"Pcmanfm"}, "File Manager PCManFM"},
      {{"kde4-okular"}, "Okular"},
      {{"firefox-esr", "Navigator"}, "My Browser"},
      {{"gone"}, std::nullopt},
      {{"XTerm", "xterm"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(name(entries, c.names), c.name) << ::testing::PrintToString(c.names);

  // The exact file id of a later name comes before another name's class.
  write("system/applications/editor.desktop", "[Desktop Entry]\nType=Application\nName=By class\nStartupWMClass=org.example.Editor\n");
  write("system/applications/org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=By id\n");
  // The first name fits both files, as the id of one and the StartupWMClass of the other, and the
  // id must win. The second name equals the id of editor.desktop only without case, which must not
  // win either.
  EXPECT_EQ(name(entries, {"org.example.Editor", "Editor"}), "By id");
}

TEST_F(DesktopEntriesTest, NameInTheUsersLanguage) {
  // The action group at the end has a Name too; a reader that ran on past the main group would
  // take "New Window" for the application's name.
  write("system/applications/gimp.desktop",
        "[Desktop Entry]\nType=Application\nName=GNU Image Manipulation Program\nName[de]=GNU-Bildbearbeitung\n"
        "Name[pt_BR]=Programa de Manipula\xc3\xa7\xc3\xa3o de Imagens GNU\nName[sr@latin]=GIMP latinicom\n"
        "[Desktop Action New]\nName=New Window\n");
  struct Case {
    const char* locale;
    const char* name;
  };
  // The encoding plays no part in the match. de_AT has no name of its own and falls back to de,
  // while pt_PT must not borrow pt_BR's and gets the plain Name. For sr_RS.UTF-8@latin the country
  // is dropped but the modifier kept, which gives sr@latin.
  const std::vector<Case> cases = {
      {"", "GNU Image Manipulation Program"},
      {"C.UTF-8", "GNU Image Manipulation Program"},
      {"de_AT.UTF-8", "GNU-Bildbearbeitung"},
      {"pt_BR.UTF-8", "Programa de Manipula\xc3\xa7\xc3\xa3o de Imagens GNU"},
      {"pt_PT.UTF-8", "GNU Image Manipulation Program"},
      {"sr_RS.UTF-8@latin", "GIMP latinicom"},
  };
  for (const Case& c : cases) {
    // The locale is part of the settings given at construction, so each case needs a new object.
    DesktopEntries entries(settings(c.locale));
    EXPECT_EQ(name(entries, {"Gimp", "gimp"}), c.name) << c.locale;
  }
}

TEST_F(DesktopEntriesTest, IconFromTheThemeOrAPath) {
  const std::string png = "\x89PNG\r\n\x1a\n";  // only looked up, not read here
  write("system/icons/hicolor/16x16/apps/tessaron-test-app.png", png);
  const fs::path wanted = write("system/icons/hicolor/128x128/apps/tessaron-test-app.png", png);
  write("system/icons/hicolor/256x256/apps/tessaron-test-app.png", png);
  write("system/icons/hicolor/scalable/apps/tessaron-test-app.svg", "<svg/>");
  const fs::path small = write("home/icons/hicolor/32x32/apps/tessaron-small.png", png);
  const fs::path own = write("own/picture.png", png);
  write("system/applications/app.desktop", "[Desktop Entry]\nType=Application\nName=App\nIcon=tessaron-test-app\n");
  write("system/applications/small.desktop", "[Desktop Entry]\nType=Application\nName=Small\nIcon=tessaron-small\n");
  write("system/applications/path.desktop",
        "[Desktop Entry]\nType=Application\nName=Path\nIcon=" + own.string() + "\n");
  write("system/applications/bare.desktop", "[Desktop Entry]\nType=Application\nName=Bare\n");
  write("system/applications/svg.desktop",
        "[Desktop Entry]\nType=Application\nName=Vector\nIcon=" + (temp.path() / "own/picture.svg").string() + "\n");

  DesktopEntries entries(settings());
  struct Case {
    const char* id;
    std::optional<fs::path> icon;
  };
  const std::vector<Case> cases = {
      {"app", wanted},  // the smallest of at least 64 x 64
      {"small", small},  // else the largest there is
      {"path", own},
      {"bare", std::nullopt},
      {"svg", std::nullopt},
  };
  for (const Case& c : cases) {
    auto app = entries.find(std::vector<std::string>{c.id});
    // A missing icon does not make the application missing: bare and svg must still be found, with
    // an empty icon_file.
    ASSERT_TRUE(app) << c.id;
    EXPECT_EQ(app->icon_file, c.icon) << c.id;
  }
}

TEST_F(DesktopEntriesTest, AnEntryInstalledLaterIsFound) {
  // Creates the applications folder before the first lookup, so that the later entry changes a
  // folder already there.
  write("system/applications/.keep", "");
  DesktopEntries entries(settings());
  // This lookup must come before the file is written. Without it the next one would be the
  // object's first, and would not show that a change is noticed.
  EXPECT_EQ(name(entries, {"later"}), std::nullopt);
  write("system/applications/later.desktop", "[Desktop Entry]\nType=Application\nName=Installed Later\n");
  // The folder's time moves within the file system's resolution.
  fs::last_write_time(temp.path() / "system/applications",
                      fs::last_write_time(temp.path() / "system/applications") + std::chrono::seconds(2));
  EXPECT_EQ(name(entries, {"later"}), "Installed Later");
}

}  // namespace
