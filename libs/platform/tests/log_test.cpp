/*
 * Tests the logging set-up that the whole process shares: init() decides where lines go, logger()
 * writes them, and sinks added on the side catch them in a string stream for comparison. That
 * state outlives a test, so each one calls init() for itself, and those that logged to files call
 * it again to let the files go before their folder is removed. The last test watches
 * callback_boundary() through the same kind of sink.
 */
#include "tessaron/platform/log.hpp"
#include "tessaron/platform/callback.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

namespace tessaron::platform::log {
namespace {

namespace fs = std::filesystem;

Options quiet(std::optional<fs::path> folder = std::nullopt, std::size_t max_bytes = 1'000'000, std::size_t kept = 3) {
  Options options;
  options.console = Console::none;
  options.folder = std::move(folder);
  options.max_file_bytes = max_bytes;
  options.kept_files = kept;
  return options;
}

struct TempDir {
  // The folder is cleared of an earlier run but not created: a test makes what it needs, or leaves
  // that to init().
  TempDir() {
    path = fs::temp_directory_path() / ("tessaron-log-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(Log, LinesCarryTheirTargetAndReachExtraSinks) {
  ASSERT_TRUE(init(quiet()).has_value());
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%n|%l|%v");
  add_sink(sink);
  logger("tessaron::commands")->warn("Setting {}", 1);
  logger("tessaron::commands")->debug("below the level");
  // The sink writes into the stream by reference, so it is detached before the stream goes out of
  // scope.
  remove_sink(sink);
  logger("tessaron::commands")->warn("after removal");
  EXPECT_EQ(out.str(), "tessaron::commands|warning|Setting 1\n");
}

TEST(Log, FilesRotateAtTheSizeLimitAndKeepABoundedNumber) {
  TempDir dir;
  auto folder = dir.path / "nested" / "logs";
  ASSERT_TRUE(init(quiet(folder, 1000, 3)).has_value());
  auto log = logger("tessaron::rotation");
  std::string line(100, 'x');
  // At least 101 bytes a line make over 10,000 bytes in all, against three files of 1000, so files
  // must both rotate and be dropped. The three counted below include the one being written.
  for (int i = 0; i < 100; ++i) log->info("{}", line);
  log->flush();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), 1000u) << entry.path();
  }
  EXPECT_EQ(files, 3);
  EXPECT_TRUE(fs::exists(folder / "tessaron.log"));
  ASSERT_TRUE(init(quiet()).has_value());  // release the files
}

// The log files are the owner's alone, the one made by each rotation too,
// and a link planted at the log file's name is replaced, never written
// through.
TEST(Log, FilesAreTheOwnersAloneAndALinkInTheirPlaceIsReplaced) {
  TempDir dir;
  auto folder = dir.path / "logs";
  fs::create_directories(folder);
  std::ofstream(dir.path / "target") << "kept";
  fs::create_symlink(dir.path / "target", folder / "tessaron.log");
  ASSERT_TRUE(init(quiet(folder, 1000, 3)).has_value());
  auto log = logger("tessaron::modes");
  // Over 4000 bytes again fill more than three files, so the permissions checked below are also
  // those of files made by a rotation.
  for (int i = 0; i < 40; ++i) log->info("{}", std::string(100, 'y'));
  log->flush();
  ASSERT_TRUE(init(quiet()).has_value());  // release the files

  EXPECT_FALSE(fs::is_symlink(folder / "tessaron.log"));
  std::ifstream target(dir.path / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "kept");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(fs::status(entry.path()).permissions(), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
  }
  EXPECT_EQ(files, 3);
}

TEST(Log, UnusableFolderStillLeavesTheConsoleAndReportsTheError) {
  TempDir dir;
  fs::create_directories(dir.path);
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // rights the tests run with.
  std::ofstream(dir.path / "file") << "x";
  auto result = init(quiet(dir.path / "file" / "logs"));
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("Could not create the log folder"), std::string::npos);
  logger("tessaron::x")->error("still works");
}

TEST(CallbackBoundary, NothingEscapesAndWhatWasThrownIsLogged) {
  ASSERT_TRUE(init(quiet()).has_value());
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%n|%v");
  add_sink(sink);
  EXPECT_EQ(callback_boundary("the answer", 0, [] { return 42; }), 42);
  // A throwing callback answers its fallback, 7 here, and the one that returns 42 logs nothing.
  // The form for callbacks without a result takes no fallback, and a thrown int, being no
  // std::exception, has no text to log.
  EXPECT_EQ(callback_boundary("a signal", 7, []() -> int { throw std::runtime_error("bad text"); }), 7);
  bool ran = false;
  callback_boundary("an idle job", [&] {
    ran = true;
    throw 5;
  });
  remove_sink(sink);
  EXPECT_TRUE(ran);
  EXPECT_EQ(out.str(),
            "tessaron::platform|a signal failed: bad text\n"
            "tessaron::platform|an idle job failed: an exception of unknown type\n");
}

}  // namespace
}  // namespace tessaron::platform::log
