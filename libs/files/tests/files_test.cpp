// Tests of the whole-file reads and the atomic write on a real temporary
// folder: the bytes, the mode, the replacement, and what a failure leaves.
#include "tessaron/files/files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include "tessaron/test-support/temp_dir.hpp"

namespace tessaron::files {
namespace {

namespace fs = std::filesystem;

// Gives each test a TempDir of its own, with helpers that set up and inspect files without calling
// the code under test.
class FilesTest : public ::testing::Test {
 protected:
  // A test may leave the folder unwritable; it is made writable again so
  // that it can go.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
  }

  void put(const fs::path& path, std::string_view content) const {
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // Through the stream library, so the reader under test is not its own judge.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted for tests to compare them with a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  static unsigned mode_of(const fs::path& path) {
    struct ::stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777U;
  }

  test_support::TempDir temp{"tessaron-files"};
  // Declared after temp, because members are initialized in order and this one reads temp.
  const fs::path dir = temp.path();
};

// Bytes that a text-minded writer or reader would get wrong, and sizes on
// either side of the read buffer.
std::vector<std::string> awkward_contents() {
  std::string large(100'003, '\0');
  // 7 and 256 share no factor, so any 256 bytes in a row hold every byte value; 100,003 is no
  // multiple of the buffer size.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 256);
  // The explicit 6 keeps the zero byte from ending the string early. read_from() asks for at most
  // 16,384 bytes at a time: the third text can fill one read exactly, while the fourth needs
  // another for its last byte.
  return {"", std::string("a\0b\r\n\xff", 6), std::string(16384, 'x'), std::string(16385, 'y'), large};
}

TEST_F(FilesTest, WriteThenReadKeepsEveryByte) {
  for (const std::string& content : awkward_contents()) {
    // Each round writes to the same path, so from the second on the write also replaces a file of
    // another length.
    const fs::path path = dir / "file";
    ASSERT_TRUE(write_atomically(path, content, kOwnerOnly)) << content.size();
    EXPECT_EQ(contents(path), content) << content.size();
    auto read = read_file(path);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, content) << content.size();
    auto maybe = read_file_if_exists(path);
    // The outer value means no error, the inner one that a file was there.
    ASSERT_TRUE(maybe && *maybe);
    EXPECT_EQ(**maybe, content) << content.size();
    EXPECT_EQ(names(), std::vector<std::string>{"file"});
  }
}

TEST_F(FilesTest, NewFileGetsTheGivenModeLessTheUmask) {
  // The mask is set so that the outcome does not depend on the environment: 0666 less 022 is 0644,
  // while 0600 has no bits to lose.
  const ::mode_t old_mask = ::umask(022);
  ASSERT_TRUE(write_atomically(dir / "private", "p", kOwnerOnly));
  ASSERT_TRUE(write_atomically(dir / "usual", "u", kUmaskDefault));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "private"), 0600U);
  EXPECT_EQ(mode_of(dir / "usual"), 0644U);
}

TEST_F(FilesTest, ReplacesTheFileInsteadOfWritingIntoIt) {
  const fs::path path = dir / "settings";
  put(path, "the old, longer content");
  // A mode unlike the one asked for below, so that 0600 afterwards shows the new file's own mode.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // A second name for the old file: a write into the file itself would show
  // through it.
  fs::create_hard_link(path, dir / "old");
  ASSERT_TRUE(write_atomically(path, "new", kOwnerOnly));
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(contents(dir / "old"), "the old, longer content");
  EXPECT_EQ(mode_of(path), 0600U);
  EXPECT_EQ(names(), (std::vector<std::string>{"old", "settings"}));
}

TEST_F(FilesTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* what;
    fs::path path;
    std::errc error;
    bool at_rename;
  };
  // Given a file inside, so that the checks can show the folder's content survived. Renaming a
  // file onto a folder fails with EISDIR after the temporary file is complete; in the missing
  // folder even creating that file fails.
  fs::create_directory(dir / "taken");
  put(dir / "taken" / "inside", "kept");
  const Case cases[] = {
      {"missing folder", dir / "absent" / "file", std::errc::no_such_file_or_directory, false},
      {"a folder in the file's place", dir / "taken", std::errc::is_a_directory, true},
  };
  for (const Case& c : cases) {
    auto written = write_atomically(c.path, "content", kOwnerOnly);
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error().code, c.error) << c.what << ": " << written.error().code.message();
    EXPECT_EQ(written.error().at_rename, c.at_rename) << c.what;
    EXPECT_EQ(names(), std::vector<std::string>{"taken"}) << c.what;
    EXPECT_EQ(contents(dir / "taken" / "inside"), "kept") << c.what;
  }
}

TEST_F(FilesTest, UnwritableFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  put(dir / "file", "old");
  // Without write permission the temporary file cannot be created, so the failure comes before any
  // rename.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  auto written = write_atomically(dir / "file", "new", kOwnerOnly);
  fs::permissions(dir, fs::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, std::errc::permission_denied);
  EXPECT_FALSE(written.error().at_rename);
  EXPECT_EQ(contents(dir / "file"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// A file size limit makes the write itself fail part way (EFBIG), after the
// temporary file was made and partly filled.
TEST_F(FilesTest, WriteThatFailsPartWayRemovesItsTemporary) {
  put(dir / "file", "old");
  ::rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The signal's default action ends the process; ignored, it leaves write() to fail with EFBIG.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::rlimit small = old_limit;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The file can take 4,096 of the 10,000 bytes, and write_all() meets the error when it goes on
  // with the rest. The limit holds for the whole process, so it is lifted before the checks run.
  auto written = write_atomically(dir / "file", std::string(10'000, 'z'), kOwnerOnly);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, std::errc::file_too_large);
  EXPECT_FALSE(written.error().at_rename);
  EXPECT_EQ(contents(dir / "file"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// Writers that overlap each use a temporary file of their own: the file is
// always one writer's whole content, and no temporary file is left behind.
TEST_F(FilesTest, OverlappingWritesNeverMix) {
  const fs::path path = dir / "shared";
  const std::string short_text(10, 's');
  const std::string long_text(50'000, 'L');
  // Written first, so the reader finds a file from its first round and may count a failed read as
  // torn.
  ASSERT_TRUE(write_atomically(path, short_text, kOwnerOnly));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      auto read = read_file(path);
      if (!read || (*read != short_text && *read != long_text)) ++torn;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Writers with even and odd t begin with different texts, so short and long content
        // compete for the name. Failures are counted here and checked after the joins.
        if (!write_atomically(path, (i + t) % 2 == 0 ? short_text : long_text, kOwnerOnly)) ++failed;
      }
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers have finished, so the reader goes on until all 100 writes are done.
  done = true;
  reader.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"shared"});
}

TEST_F(FilesTest, ReadingWhatIsNotAFile) {
  struct Case {
    const char* what;
    fs::path path;
    std::errc error;
    // Whether read_file_if_exists() answers this with an empty optional rather than an error.
    bool counts_as_absent;
  };
  fs::create_directory(dir / "folder");
  put(dir / "plain", "x");
  // The last case has nothing at its path either, yet it fails with ENOTDIR, which is not taken
  // for absence.
  const Case cases[] = {
      {"missing file", dir / "absent", std::errc::no_such_file_or_directory, true},
      {"missing folder", dir / "absent" / "file", std::errc::no_such_file_or_directory, true},
      {"a folder", dir / "folder", std::errc::is_a_directory, false},
      {"below a file", dir / "plain" / "file", std::errc::not_a_directory, false},
  };
  for (const Case& c : cases) {
    auto read = read_file(c.path);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what << ": " << read.error().message();
    auto maybe = read_file_if_exists(c.path);
    if (c.counts_as_absent) {
      ASSERT_TRUE(maybe) << c.what;
      EXPECT_EQ(*maybe, std::nullopt) << c.what;
    } else {
      ASSERT_FALSE(maybe) << c.what;
      EXPECT_EQ(maybe.error(), c.error) << c.what;
    }
  }
}

TEST_F(FilesTest, UnreadableFileIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  put(dir / "locked", "secret");
  // Takes away the owner's access too, so the open itself fails.
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_EQ(read_file(dir / "locked").error(), std::errc::permission_denied);
  EXPECT_EQ(read_file_if_exists(dir / "locked").error(), std::errc::permission_denied);
}

}  // namespace
}  // namespace tessaron::files

namespace tessaron::files {
namespace {

// The program's own folders: made, or made private, or refused when a link
// or a file stands in their place, leaving what the link leads to alone.
TEST_F(FilesTest, OwnPrivateDirMakesTakesOrRefusesTheFolder) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  // A mode that own_private_dir() would change if it followed the link; the check after the loop
  // relies on it.
  fs::permissions(outside, fs::perms(0755));
  fs::create_directory_symlink(outside, dir / "link");
  put(dir / "file", "x");
  fs::create_directories(dir / "open");
  fs::permissions(dir / "open", fs::perms(0755));

  // By the time "open/" runs, "open" has made the folder 0700, so that case covers a folder
  // already private as well as a trailing slash. "link/" would reach outside if its slash were not
  // dropped.
  const struct {
    const char* path;
    std::optional<std::string> refusal;  // none: a folder of mode 0700 there afterwards
  } cases[] = {
      {"new/deep/folder", std::nullopt},
      {"open", std::nullopt},
      {"open/", std::nullopt},
      {"link", "link is a symbolic link, not a folder"},
      {"link/", "link is a symbolic link, not a folder"},
      {"file", "file is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto owned = own_private_dir(dir / c.path);
    if (c.refusal) {
      ASSERT_FALSE(owned.has_value());
      // The first word of refusal is the entry's name and is turned into a full path: for "link is
      // a symbolic link, not a folder" the text expected is the path of link followed by the rest
      // from the first space on.
      EXPECT_EQ(owned.error(), (dir / c.refusal->substr(0, c.refusal->find(' '))).string() +
                                   c.refusal->substr(c.refusal->find(' ')));
    } else {
      ASSERT_TRUE(owned.has_value()) << owned.error();
      EXPECT_EQ(mode_of(dir / c.path), 0700U);
    }
  }
  EXPECT_EQ(mode_of(outside), 0755U);
  EXPECT_EQ(contents(dir / "file"), "x");
}

TEST_F(FilesTest, TightenFileClosesOnlyARegularFileOfItsOwn) {
  put(dir / "open", "a");
  fs::permissions(dir / "open", fs::perms(0644));
  put(dir / "private", "b");
  fs::permissions(dir / "private", fs::perms(0600));
  put(dir / "target", "c");
  fs::permissions(dir / "target", fs::perms(0644));
  fs::create_symlink(dir / "target", dir / "link");

  // A false error code means success, which is also the answer for the link and the missing file
  // that are left alone.
  for (const char* name : {"open", "private", "link", "missing"}) EXPECT_FALSE(tighten_file(dir / name)) << name;
  EXPECT_EQ(mode_of(dir / "open"), 0600U);
  EXPECT_EQ(mode_of(dir / "private"), 0600U);
  // Still 0644, because the link was not followed to its target.
  EXPECT_EQ(mode_of(dir / "target"), 0644U);
  EXPECT_EQ(contents(dir / "open"), "a");
}

}  // namespace
}  // namespace tessaron::files
