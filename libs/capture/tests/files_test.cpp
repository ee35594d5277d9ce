/*
 * Tests the staging of files, the path collector, the type guess and the JSON form against real
 * files in temporary folders. Each staging test builds its sources and a capture folder inside a
 * directory that is deleted at the end of the test, then compares the staged files and the skipped
 * counts. The limits are probed at their edges: exactly at the maximum, one byte over, and zero.
 */
#include "tessaron/capture/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace tessaron::capture;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a string of its own that it may
    // write to.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // Removing entries needs write and search rights on the folder that holds them, so the owner's
    // rights are restored on it first.
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path write_file(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of the statement, so the file has its full size when
  // the path is returned.
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  return path;
}

TEST(GuessMimeType, ByExtension) {
  EXPECT_EQ(guess_mime_type("a.PNG"), "image/png");
  EXPECT_EQ(guess_mime_type("report.pdf"), "application/pdf");
  EXPECT_EQ(guess_mime_type("noext"), std::nullopt);
  EXPECT_EQ(guess_mime_type(".png"), std::nullopt);
  EXPECT_EQ(guess_mime_type("a.unknownext"), std::nullopt);
}

TEST(PathCollector, DuplicatesAndOverflow) {
  PathCollector collector;
  collector.push("/a");
  collector.push("/a");
  EXPECT_EQ(collector.paths().size(), 1U);
  EXPECT_EQ(collector.overflow(), 0U);
  // Adds 127 paths to "/a", which fills the list to exactly 128 without overflow.
  for (int i = 1; i < 128; ++i) collector.push("/p" + std::to_string(i));
  EXPECT_EQ(collector.paths().size(), 128U);
  collector.push("/a");  // held already: not overflow
  EXPECT_EQ(collector.overflow(), 0U);
  collector.push("/another");
  EXPECT_EQ(collector.overflow(), 1U);
  // The count stands at 1 here, so adding 2^40 must stop at the 32-bit maximum instead of
  // wrapping.
  collector.add_overflow(std::uint64_t{1} << 40);
  EXPECT_EQ(collector.overflow(), 0xFFFFFFFFU);
}

TEST(StageInto, LimitsAndKinds) {
  TempDir dir;
  const fs::path src = dir.path() / "src";
  const fs::path out = dir.path() / "capture";
  fs::create_directories(out);
  // The largest size that is still accepted; the next file is one byte longer and must be refused.
  const fs::path exact = write_file(src / "exact.bin", kMaxFileBytes);
  const fs::path over = write_file(src / "over.bin", kMaxFileBytes + 1);
  const fs::path folder = src / "folder";
  fs::create_directories(folder);
  const fs::path fifo = src / "fifo";
  // Nothing ever writes to this FIFO, so an open that waits for a writer would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path missing = src / "missing.txt";

  // One path for each way out. The five that are not files are the folder, the path ending in
  // "..", the FIFO, the device, and the last one, which ends in a slash. The longer file is too
  // large, and the missing one counts as unreadable.
  std::vector<fs::path> paths = {exact, over, folder, src / "folder" / "..", fifo, "/dev/null", missing, src / ""};
  Staged staged = stage_into(out, paths, kMaxStagedBytes, kMaxStagedFiles);
  ASSERT_EQ(staged.files.size(), 1U);
  EXPECT_EQ(staged.files[0].name, "exact.bin");
  EXPECT_EQ(staged.files[0].byte_length, kMaxFileBytes);
  // The extension "bin" is not in the type table.
  EXPECT_EQ(staged.files[0].mime_type, std::nullopt);
  EXPECT_EQ(fs::file_size(out / staged.files[0].asset_id), kMaxFileBytes);
  EXPECT_EQ(staged.local_assets.at(staged.files[0].asset_id), staged.files[0].asset_id);
  EXPECT_EQ(staged.skipped, (Skipped{.too_large = 1, .too_many = 0, .not_files = 5, .unreadable = 1}));
  // Nothing but the staged file was left in the capture folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST(StageInto, UnreadableFile) {
  // The check relies on permissions, which do not stop root from reading, so it would fail there
  // for no fault of the code.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const fs::path locked = write_file(dir.path() / "locked.txt", 3);
  fs::permissions(locked, fs::perms::none);
  fs::create_directories(dir.path() / "out");
  std::vector<fs::path> paths = {locked};
  EXPECT_EQ(stage_into(dir.path() / "out", paths, kMaxStagedBytes, 128).skipped.unreadable, 1U);
}

TEST(StageInto, BudgetMaximumAndSameNames) {
  TempDir dir;
  const fs::path out = dir.path() / "capture";
  fs::create_directories(out);
  const fs::path empty = write_file(dir.path() / "a" / "empty.txt", 0);
  const fs::path one = write_file(dir.path() / "a" / "same.txt", 1);
  const fs::path other = write_file(dir.path() / "b" / "same.txt", 2);

  // No budget left: an empty file still goes, any byte is too large.
  std::vector<fs::path> paths = {empty, one};
  // With a budget of 0 the limit is 0: the empty file fits, and the 1-byte file exceeds it.
  Staged none_left = stage_into(out, paths, 0, 128);
  ASSERT_EQ(none_left.files.size(), 1U);
  EXPECT_EQ(none_left.files[0].byte_length, 0U);
  EXPECT_EQ(none_left.files[0].mime_type, "text/plain");
  EXPECT_EQ(none_left.skipped.too_large, 1U);

  // The byte budget is shared: 2 bytes allow the first file, not the second.
  std::vector<fs::path> both = {one, other};
  // The first file uses 1 of the 2 bytes. The second needs 2 and only 1 is left, although it would
  // have fitted alone.
  Staged budget = stage_into(out, both, 2, 128);
  EXPECT_EQ(budget.files.size(), 1U);
  EXPECT_EQ(budget.skipped.too_large, 1U);

  // Same names in two folders: two files, two ids, one display name.
  Staged same = stage_into(out, both, kMaxStagedBytes, 128);
  // The folder still holds the copies of the earlier calls. Fresh ids let the same sources be
  // staged again beside them.
  ASSERT_EQ(same.files.size(), 2U);
  EXPECT_EQ(same.files[0].name, same.files[1].name);
  EXPECT_NE(same.files[0].asset_id, same.files[1].asset_id);

  // A file maximum of 0 counts every path as too many.
  std::vector<fs::path> three = {empty, one, other};
  Staged zero = stage_into(out, three, kMaxStagedBytes, 0);
  EXPECT_TRUE(zero.files.empty());
  // The maximum is tested before anything else, so the paths are not opened and the other counts
  // stay 0.
  EXPECT_EQ(zero.skipped, (Skipped{.too_large = 0, .too_many = 3, .not_files = 0, .unreadable = 0}));
}

TEST(FilesJson, KeyOrder) {
  // Compares the dumped text, not parsed values, so a change in the order of the keys fails the
  // test.
  EXPECT_EQ(to_json(Skipped{1, 0, 2, 0}).dump(), R"({"tooLarge":1,"tooMany":0,"notFiles":2,"unreadable":0})");
  EXPECT_EQ(to_json(ItemFile{"a.png", "image/png", 3, "id"}).dump(),
            R"({"name":"a.png","mimeType":"image/png","byteLength":3,"assetId":"id"})");
  // A missing type must appear as null with its key present, and a length of 0 must be written
  // out.
  EXPECT_EQ(to_json(ItemFile{"a", std::nullopt, 0, "id"}).dump(),
            R"({"name":"a","mimeType":null,"byteLength":0,"assetId":"id"})");
}

}  // namespace
