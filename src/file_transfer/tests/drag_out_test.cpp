// The export folders of file drags against real files: names, sources,
// containment, size limits, clean-up after a failure, and pruning by age.

#include "tessaron/file_transfer/drag_out.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tessaron/files/files.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace tessaron::file_transfer::drag_out {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Exports kept clipboard assets into real folders and then inspects the disk: names, bytes,
// permissions and what stays behind. The fixture lays a clipboard folder and a cache folder side
// by side in one temporary directory, and folder_of derives the drag-out folder from the cache
// path. Tests place assets under copies/item1, call export_files through run() or the whole
// sequence through prepare_drag, and compare the answer with the folders found. Pruning goes by
// modification time, so age() backdates entries instead of waiting.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// lstat reports the entry itself, so a link would show its own mode. A path that cannot be read
// gives 0, which matches none of the expected modes and so fails the check.
unsigned mode_of(const fs::path& path) {
  struct ::stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Sets the modification time of the entry itself (a link is not followed).
void age(const fs::path& path, std::chrono::seconds by) {
  const auto when = std::chrono::system_clock::now() - by;
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  // utimensat takes the access time first and the modification time second; both get the same
  // whole second.
  times[0].tv_sec = times[1].tv_sec = seconds.count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A fatal assertion in a helper leaves only the helper: the test is marked failed, but its next
  // statements still run.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class DragOut : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path() / "clipboard"; }
  fs::path cache() const { return dir_.path() / "cache"; }
  fs::path drag_out() const { return folder_of(cache()); }
  fs::path kept(std::string_view asset) const { return root() / "copies" / "item1" / std::string(asset); }

  std::vector<fs::path> export_folders() const {
    std::vector<fs::path> out;
    // directory_iterator throws on a missing folder, and a refused export may not have made one;
    // that counts as no exports.
    if (!fs::exists(drag_out())) return out;
    for (const auto& entry : fs::directory_iterator(drag_out())) out.push_back(entry.path());
    return out;
  }

  std::expected<std::vector<fs::path>, std::string> run(std::vector<DragFileRequest> requests,
                                                         std::string_view item = "item1") {
    return export_files(root(), drag_out(), item, requests);
  }

  test_support::TempDir dir_{"tessaron-drag-out"};
};

TEST_F(DragOut, ExportsCopiesUnderUniqueNamesInAPrivateFolder) {
  write(kept("a1"), "first");
  write(kept("a2"), "second");
  // Names that differ only in case count as the same. Report.pdf is taken first, so report.pdf
  // keeps its own case but gets a number before the extension: "report (2).pdf".
  auto exported = run({{"Report.pdf", "a1", std::nullopt}, {"report.pdf", "a2", std::nullopt}});
  ASSERT_TRUE(exported) << exported.error();
  ASSERT_EQ(exported->size(), 2u);
  const fs::path folder = (*exported)[0].parent_path();
  EXPECT_EQ((*exported)[0], folder / "Report.pdf");
  EXPECT_EQ((*exported)[1], folder / "report (2).pdf");
  EXPECT_EQ(*files::read_file((*exported)[0]), "first");
  EXPECT_EQ(*files::read_file((*exported)[1]), "second");
  EXPECT_EQ(folder.parent_path(), drag_out());
  EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("[A-Za-z0-9_-]{21}"))) << folder;
  EXPECT_EQ(mode_of(drag_out()), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // A second drag gets a folder of its own.
  auto again = run({{"Report.pdf", "a1", std::nullopt}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE((*again)[0].parent_path(), folder);
}

TEST_F(DragOut, SourcesMustBeRegularFilesInsideTheClipboardFolder) {
  const fs::path outside = dir_.path() / "outside";
  // This file lies next to the clipboard folder, so ../outside/secret taken from there names a
  // real file, and its refusal cannot be put down to a missing one.
  write(outside / "secret", "outside");
  write(root() / "copies" / "other" / "named", "named by its local path");
  fs::create_directories(root() / "copies" / "item1");
  fs::create_symlink(outside / "secret", kept("linked"));
  fs::create_symlink(outside, root() / "out");
  fs::create_directories(kept("folder"));
  write(root() / "copies" / "item1" / "target", "reached through a link inside");
  fs::create_symlink(root() / "copies" / "item1" / "target", kept("inner-link"));

  struct Case {
    std::string name;
    DragFileRequest request;
    std::optional<std::string> content;  // none: refused
  };
  // A request holds the file name, the asset id and an optional path relative to the clipboard
  // folder. The asset "gone" is never written, so those cases are decided by the local path alone.
  // Links as such are not refused: what counts is where they end, inside or outside the clipboard
  // folder.
  const std::vector<Case> cases = {
      {"kept asset missing, local path inside", {"a.txt", "gone", "copies/other/named"}, "named by its local path"},
      {"kept asset is a link out", {"a.txt", "linked", std::nullopt}, std::nullopt},
      {"local path leaves through a link", {"a.txt", "gone", "out/secret"}, std::nullopt},
      {"local path climbs out", {"a.txt", "gone", "../outside/secret"}, std::nullopt},
      {"local path is absolute", {"a.txt", "gone", (outside / "secret").string()}, std::nullopt},
      {"kept asset is a folder", {"a.txt", "folder", std::nullopt}, std::nullopt},
      {"nothing at all", {"a.txt", "gone", std::nullopt}, std::nullopt},
      {"a link that stays inside", {"a.txt", "inner-link", std::nullopt}, "reached through a link inside"},
  };
  for (const auto& c : cases) {
    auto exported = run({c.request});
    if (c.content) {
      ASSERT_TRUE(exported) << c.name << ": " << exported.error();
      EXPECT_EQ(*files::read_file((*exported)[0]), *c.content) << c.name;
    } else {
      ASSERT_FALSE(exported) << c.name;
      EXPECT_EQ(exported.error(), "This file is not on this device") << c.name;
    }
  }
  // Only the successful exports left folders.
  EXPECT_EQ(export_folders().size(), 2u);
}

TEST_F(DragOut, AFileAboveEightMegabytesFailsAndLeavesNoFolder) {
  write(kept("max"), std::string(kMaxFileBytes, 'm'));
  // The limit is inclusive: kMaxFileBytes still passes and a single byte more is refused.
  write(kept("over"), std::string(kMaxFileBytes + 1, 'o'));
  auto max = run({{"max.bin", "max", std::nullopt}});
  ASSERT_TRUE(max) << max.error();
  EXPECT_EQ(fs::file_size((*max)[0]), kMaxFileBytes);
  // Clears the successful export, so that the empty listing at the end speaks for the failed drag
  // alone.
  fs::remove_all(drag_out());

  // The first file is exported before the second fails: the folder goes whole.
  auto over = run({{"max.bin", "max", std::nullopt}, {"over.bin", "over", std::nullopt}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "A file is larger than the 8 MB limit");
  EXPECT_TRUE(export_folders().empty());
}

TEST_F(DragOut, NothingToDragWithoutFilesOrValidIds) {
  write(kept("a1"), "x");
  const DragFileRequest one{"a", "a1", std::nullopt};
  struct Case {
    std::string name;
    std::vector<DragFileRequest> requests;
    std::string item = "item1";
  };
  const std::vector<Case> cases = {
      {"no files", {}},
      {"129 files", std::vector<DragFileRequest>(129, one)},
      {"an asset id with a slash", {{"a", "../a1", std::nullopt}}},
      {"an empty asset id", {{"a", "", std::nullopt}}},
      {"an item id with a dot", {one}, "item.1"},
  };
  for (const auto& c : cases) {
    auto exported = run(c.requests, c.item);
    ASSERT_FALSE(exported) << c.name;
    EXPECT_EQ(exported.error(), "Nothing to drag") << c.name;
  }
  // The refusals come before anything is made on disk, so not even the parent folder exists yet.
  EXPECT_FALSE(fs::exists(drag_out()));
  auto most = run(std::vector<DragFileRequest>(128, one));
  ASSERT_TRUE(most) << most.error();
  // 128 files are still accepted. They share the name "a": the first keeps it, the second becomes
  // "a (2)" and the last "a (128)", with the number at the end as there is no extension.
  EXPECT_EQ(most->back().filename(), "a (128)");
}

TEST_F(DragOut, AnExportFolderThatCannotBeMadeIsReported) {
  write(kept("a1"), "x");
  // A plain file at the folder's own path makes creating the folder fail, whatever the rights of
  // the user running the test.
  write(drag_out(), "a file where the folder should be");
  auto exported = run({{"a", "a1", std::nullopt}});
  ASSERT_FALSE(exported);
  EXPECT_TRUE(exported.error().starts_with("Could not prepare the files to drag: ")) << exported.error();
}

TEST_F(DragOut, PruningRemovesOnlyEntriesOlderThanTheAge) {
  write(drag_out() / "old-export" / "file.txt", "old");
  write(drag_out() / "new-export" / "file.txt", "new");
  write(drag_out() / "old-file", "stray");
  write(dir_.path() / "target", "a link's target is never touched");
  fs::create_symlink(dir_.path() / "target", drag_out() / "old-link");
  // Ages are set after everything is written, because putting file.txt into a folder renews that
  // folder's modification time. 3601s and 3599s lie on either side of one hour.
  age(drag_out() / "old-export", 3601s);
  age(drag_out() / "old-file", 7200s);
  age(drag_out() / "old-link", 7200s);
  // The target is as old as the link, so pruning that followed links would find it stale too.
  age(dir_.path() / "target", 7200s);
  age(drag_out() / "new-export", 3599s);

  auto removed = prune(drag_out(), kMaxExportAge, std::chrono::system_clock::now());
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 3u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(drag_out())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"new-export"});
  EXPECT_TRUE(fs::exists(dir_.path() / "target"));

  // A date in the future is age 0; a missing folder removes nothing.
  EXPECT_EQ(prune(drag_out(), 0s, std::chrono::system_clock::now() - 1h).value(), 0u);
  EXPECT_EQ(prune(dir_.path() / "missing", 0s, std::chrono::system_clock::now()).value(), 0u);
}

TEST_F(DragOut, PreparingADragPrunesStaleExportsFirst) {
  write(kept("a1"), "x");
  write(drag_out() / "stale" / "file.txt", "old");
  age(drag_out() / "stale", 2h);
  auto exported = prepare_drag(root(), cache(), "item1", std::vector<DragFileRequest>{{"a", "a1", std::nullopt}});
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_FALSE(fs::exists(drag_out() / "stale"));
  EXPECT_EQ(export_folders(), std::vector<fs::path>{(*exported)[0].parent_path()});
  // A name before :: is looked up only among namespaces, types and templates, so this means the
  // namespace although the fixture has a method called drag_out. Just the export folder goes; the
  // cache folder around it stays.
  drag_out::remove_all(cache());
  EXPECT_FALSE(fs::exists(drag_out()));
  EXPECT_TRUE(fs::exists(cache()));
}

}  // namespace
}  // namespace tessaron::file_transfer::drag_out
