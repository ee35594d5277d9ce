// Tests of the link resolution and the link-free walk on a real temporary
// folder holding links that lead in, out and nowhere.
#include "tessaron/files/links.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tessaron/test-support/temp_dir.hpp"

namespace tessaron::files {
namespace {

namespace fs = std::filesystem;

// Builds a small tree in a temporary folder before each test and runs the link functions on it:
// resolving paths through links, opening and creating without passing one, and removing a tree.
// `box` is the part being worked in and `outside` holds what its links reach, so a result or a new
// entry under `outside` shows that a link was followed. GoogleTest makes a new fixture object for
// each test, so the removal in one test does not disturb the others.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "box/sub");
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside/secret") << "s";
    std::ofstream(dir / "box/sub/file") << "f";
    fs::create_symlink(dir / "outside", dir / "box/out-dir");
    fs::create_symlink(dir / "outside/secret", dir / "box/out-file");
    // `outside/new` is not created here, so the link names a missing entry in an existing folder;
    // a create that followed it would make that entry.
    fs::create_symlink(dir / "outside/new", dir / "box/dangling");
    fs::create_symlink("sub", dir / "box/in-dir");        // relative, stays inside
    fs::create_symlink("../outside", dir / "box/up");     // relative, leads out
    // The two links name each other, so following either one comes to no end and has to be given
    // up with an error.
    fs::create_symlink("loop-b", dir / "box/loop-a");
    fs::create_symlink("loop-a", dir / "box/loop-b");
  }
  test_support::TempDir temp{"tessaron-links"};
  // Must stay below `temp`: members are initialised in order of declaration, and this one reads
  // `temp`.
  const fs::path dir = temp.path();
};

TEST_F(LinksTest, ResolvesEveryLinkAsTheSystemFollowsIt) {
  struct Case {
    const char* path;
    LastLink last;
    const char* resolved;  // relative to the folder; nullptr: an error
  };
  // Worked case: in "box/up/../box/sub" the link leads to `outside`, its parent is the temporary
  // folder, and `box/sub` follows from there. Dropping "up/.." as text would give "box/box/sub"
  // instead. Missing names are kept as written, but ".." after a missing name is an error.
  const Case cases[] = {
      {"box/sub/file", LastLink::follow, "box/sub/file"},
      {"box/./sub//file", LastLink::follow, "box/sub/file"},
      {"box/in-dir/file", LastLink::follow, "box/sub/file"},
      {"box/out-dir/secret", LastLink::follow, "outside/secret"},
      {"box/out-file", LastLink::follow, "outside/secret"},
      {"box/out-file", LastLink::keep, "box/out-file"},
      {"box/out-dir/x/y", LastLink::follow, "outside/x/y"},
      {"box/dangling", LastLink::follow, "outside/new"},  // a write through it would land there
      {"box/dangling", LastLink::keep, "box/dangling"},
      {"box/up/secret", LastLink::follow, "outside/secret"},
      {"box/up/../box/sub", LastLink::follow, "box/sub"},  // ".." after the link, not before it
      {"box/missing/new", LastLink::follow, "box/missing/new"},
      {"box/sub/file/x", LastLink::follow, "box/sub/file/x"},
      {"box/missing/../sub", LastLink::follow, nullptr},
      {"box/loop-a", LastLink::follow, nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_links(dir / c.path, c.last);
    if (c.resolved == nullptr) {
      EXPECT_FALSE(resolved) << c.path;
    } else {
      // An assertion rather than an expectation, because the next line dereferences the result.
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error().message();
      EXPECT_EQ(*resolved, dir / c.resolved) << c.path;
    }
  }
  // A relative path is refused, not resolved against the current directory.
  EXPECT_EQ(resolve_links("relative/path").error(), std::errc::invalid_argument);
}

TEST_F(LinksTest, TheWalkRefusesEveryLinkOnTheWay) {
  EXPECT_TRUE(open_folder(dir / "box/sub"));
  // ".." is refused as well, even in "box/sub/..", where the folder before it is real.
  for (const char* path : {"box/in-dir", "box/out-dir", "box/out-dir/..", "box/sub/.."})
    EXPECT_FALSE(open_folder(dir / path)) << path;
  EXPECT_FALSE(open_file(dir / "box/out-file", O_RDONLY));
  EXPECT_FALSE(open_file(dir / "box/in-dir/file", O_RDONLY));
  EXPECT_FALSE(open_file(dir / "box/dangling", O_WRONLY | O_CREAT, 0600));
  EXPECT_FALSE(make_folders(dir / "box/out-dir/new", 0700));
  EXPECT_FALSE(make_folders(dir / "box/dangling/new", 0700));
  // Following either link in the three creating calls above would have left this entry, so its
  // absence shows that they failed without a side effect.
  EXPECT_FALSE(fs::exists(dir / "outside/new"));
  ASSERT_TRUE(make_folders(dir / "box/a/b/c", 0700));
  EXPECT_TRUE(fs::is_directory(dir / "box/a/b/c"));
  // The mode has to reach the folders made on the way too, not just the last one.
  for (const char* made : {"box/a", "box/a/b", "box/a/b/c"})
    EXPECT_EQ(fs::status(dir / made).permissions(), fs::perms::owner_all) << made;
  auto file = open_file(dir / "box/sub/file", O_RDONLY);
  ASSERT_TRUE(file);
  EXPECT_EQ(*read_from(file->get()), "f");
}

TEST_F(LinksTest, RemovingATreeRemovesLinksWithoutEnteringThem) {
  // The tree is named relative to an open handle on its parent, so the parent is what gets opened.
  auto box = open_folder(dir);
  ASSERT_TRUE(box);
  ASSERT_TRUE(remove_tree(box->get(), "box"));
  // `symlink_status` looks at the name itself, so even a dangling link left there would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "box")));
  EXPECT_TRUE(fs::exists(dir / "outside/secret"));
  EXPECT_FALSE(remove_tree(box->get(), "box"));  // gone
}

}  // namespace
}  // namespace tessaron::files
