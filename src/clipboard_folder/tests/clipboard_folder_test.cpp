/*
 * Checks the clipboard folder functions against a real temporary directory and fake platform
 * services. Ages are made by setting file times relative to one chosen now, which is also handed
 * to the prune functions, so no test has to wait. Emitted events are read back from the fake sink,
 * and a failed emit is judged by the log line it leaves.
 */
#include "tessaron/clipboard_folder/clipboard_folder.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/platform/fake/events.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/restart.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron;
using namespace std::chrono_literals;

// The file clock can count in another unit than the system clock, so the converted time is cast to
// the duration that last_write_time() accepts.
fs::file_time_type file_time(std::chrono::system_clock::time_point when) {
  return std::chrono::time_point_cast<fs::file_time_type::duration>(std::chrono::file_clock::from_sys(when));
}

// Gives each test its own directory, removed with its contents afterwards, and the fakes that the
// handles are built on. Handles made in one test share the same event sink.
class StagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X characters in place, so it needs a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "staging-test-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }

  // The resolver gets its environment from this lambda, which answers for XDG_DATA_HOME alone; the
  // variables of the machine running the tests have no effect.
  std::unique_ptr<app::AppHandle> handle(std::optional<std::string> data_home) {
    return std::make_unique<app::AppHandle>(
        app::Platform{loop, events, restarter},
        app::paths::Resolver([data_home](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "XDG_DATA_HOME") return data_home;
          return std::nullopt;
        },
                             "app.test"));
  }
  // The time is set last because writing the file would bring it back to the present.
  fs::path touch(const fs::path& path, std::chrono::system_clock::time_point when) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    fs::last_write_time(path, file_time(when));
    return path;
  }

  fs::path dir;
  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
};

TEST_F(StagingTest, ClipboardRoot) {
  auto app = handle((dir / "data").string());
  EXPECT_EQ(clipboard_folder::clipboard_root(*app), dir / "data" / "app.test" / "clipboard");
  auto missing = handle(std::nullopt);  // no XDG_DATA_HOME and no HOME
  auto root = clipboard_folder::clipboard_root(*missing);
  ASSERT_FALSE(root);
  EXPECT_TRUE(root.error().starts_with("App data directory is unavailable: ")) << root.error();
  EXPECT_EQ(clipboard_folder::staging_dir("/data"), fs::path("/data/clipboard/staging"));
}

TEST_F(StagingTest, EnsureSetsPrivateMode) {
  const fs::path staging = clipboard_folder::staging_dir(dir / "app");
  ASSERT_TRUE(clipboard_folder::ensure(staging));
  // The clipboard folder made on the way is private too.
  for (const auto& folder : {staging, staging.parent_path()})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  // Opens the folder to everybody, so that the second call has to tighten one that already exists.
  fs::permissions(staging, fs::perms::all);
  ASSERT_TRUE(clipboard_folder::ensure(staging));
  EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
  // A file in the way of the folder is an error.
  std::ofstream(dir / "blocked") << "x";
  EXPECT_FALSE(clipboard_folder::ensure(dir / "blocked" / "staging"));
}

// With the limit at 86,400 s, the old file is 86,401 s of age and goes, the edge file is exactly
// 86,400 s and stays, and the one dated an hour ahead counts as 0.
TEST_F(StagingTest, PruneKeepsTheEdgeAndTheFuture) {
  const auto now = std::chrono::system_clock::now();
  const fs::path staging = dir / "staging";
  const fs::path old_file = touch(staging / "old.png", now - clipboard_folder::kMaxStagedAge - 1s);
  const fs::path edge = touch(staging / "edge.png", now - clipboard_folder::kMaxStagedAge);
  const fs::path future = touch(staging / "future.png", now + 1h);
  fs::create_directories(staging / "folder");
  // At 48 hours the folder is well past the limit, so it is its type alone that spares it.
  fs::last_write_time(staging / "folder", file_time(now - 48h));
  fs::create_symlink(old_file, staging / "link");

  auto removed = clipboard_folder::prune(staging, clipboard_folder::kMaxStagedAge, now);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1U);
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_TRUE(fs::exists(edge));
  EXPECT_TRUE(fs::exists(future));
  EXPECT_TRUE(fs::exists(staging / "folder"));
  // The link's target has just been removed, and exists() would follow the link and answer false.
  // is_symlink() looks at the link itself.
  EXPECT_TRUE(fs::is_symlink(staging / "link"));
  EXPECT_FALSE(clipboard_folder::prune(dir / "missing", clipboard_folder::kMaxStagedAge, now));
}

// The asset in the old folder is new while the folder is dated 25 hours back, which shows that the
// folder's own time decides and that its contents go with it.
TEST_F(StagingTest, PruneOldCaptureFolders) {
  const auto now = std::chrono::system_clock::now();
  const fs::path root = dir / "clipboard";
  const std::string old_id = "AAAAAAAAAAAAAAAAAAAAA", new_id = "BBBBBBBBBBBBBBBBBBBBB";
  touch(root / old_id / "asset", now);
  // Has to follow touch(), since creating the asset updates the time of the folder around it.
  fs::last_write_time(root / old_id, file_time(now - 25h));
  touch(root / new_id / "asset", now);
  for (const char* kept : {"copies", "staging"}) {
    fs::create_directories(root / kept);
    // Both are older than the folder that is removed, so only their names keep them.
    fs::last_write_time(root / kept, file_time(now - 48h));
  }
  auto removed = clipboard_folder::prune_capture_folders(root, clipboard_folder::kMaxStagedAge, now);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1U);
  EXPECT_FALSE(fs::exists(root / old_id));
  EXPECT_TRUE(fs::exists(root / new_id / "asset"));
  EXPECT_TRUE(fs::exists(root / "copies"));
  EXPECT_TRUE(fs::exists(root / "staging"));
  // A missing folder counts as nothing to remove here, whereas prune() in the test above returns
  // an error for one.
  EXPECT_EQ(clipboard_folder::prune_capture_folders(dir / "none", clipboard_folder::kMaxStagedAge, now), std::size_t{0});
}

TEST_F(StagingTest, ReportSkipped) {
  auto app = handle((dir / "data").string());
  clipboard_folder::report_skipped(*app, {});
  EXPECT_TRUE(events.events().empty());
  // Two counts are 0 and still appear in the payload below: one count above 0 is enough to send
  // all four.
  clipboard_folder::report_skipped(*app, {.too_large = 1, .too_many = 0, .not_files = 2, .unreadable = 0});
  ASSERT_EQ(events.events().size(), 1U);
  EXPECT_EQ(events.events()[0].name, "fileSkipped");
  EXPECT_EQ(events.events()[0].payload.dump(), R"({"tooLarge":1,"tooMany":0,"notFiles":2,"unreadable":0})");

  tessaron::app::testing::LogCapture log;
  // From here the sink refuses events. The call below returns nothing, so the captured log is the
  // only place where the failure shows.
  events.fail_with("closed");
  clipboard_folder::report_skipped(*app, {.too_large = 1, .too_many = 0, .not_files = 0, .unreadable = 0});
  EXPECT_NE(log.text().find("tessaron::file_transfer|error|Skipped files event failed: closed"), std::string::npos)
      << log.text();
}

}  // namespace
