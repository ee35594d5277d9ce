// One program per user: later starts hand a reopen request to the lock's
// holder, a killed holder blocks nothing, folders and peers that are not
// this user's are refused. Real files, locks, sockets and processes.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tessaron/platform/x11/single_instance.hpp"

namespace tessaron::platform::x11 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("single-instance-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_ / "app";
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  // Counts the reopen requests the holder takes.
  void count_reopens(SingleInstance& holder) {
    ASSERT_TRUE(holder.serve([this] {
      std::lock_guard lock(mutex_);
      ++reopens_;
      changed_.notify_all();
    }));
  }
  bool reopened(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return reopens_ >= count; });
  }
  int reopens() {
    std::lock_guard lock(mutex_);
    return reopens_;
  }

  static bool handed_over(const std::expected<SingleInstance::Claim, std::string>& claim) {
    return claim && std::holds_alternative<SingleInstance::HandedOver>(*claim);
  }
  static std::unique_ptr<SingleInstance> holder(std::expected<SingleInstance::Claim, std::string> claim) {
    if (!claim || !std::holds_alternative<std::unique_ptr<SingleInstance>>(*claim)) return nullptr;
    return std::move(std::get<std::unique_ptr<SingleInstance>>(*claim));
  }

  fs::path root_;
  fs::path folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int reopens_ = 0;
};

TEST_F(SingleInstanceTest, LaterStartsHandAReopenToTheHolder) {
  auto first = holder(SingleInstance::claim(folder_, 5s));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  count_reopens(*first);

  // Each later start (a lock of its own on the same file) hands over.
  EXPECT_TRUE(handed_over(SingleInstance::claim(folder_, 5s)));
  EXPECT_TRUE(reopened(1));
  EXPECT_TRUE(handed_over(SingleInstance::claim(folder_, 5s)));
  EXPECT_TRUE(reopened(2));

  // A holder that no longer takes requests keeps later starts out until it
  // goes; then the next start holds the lock.
  first->stop();
  auto waiting = SingleInstance::claim(folder_, 200ms);
  ASSERT_FALSE(waiting);
  EXPECT_NE(waiting.error().find("does not answer"), std::string::npos) << waiting.error();
  first.reset();
  auto next = holder(SingleInstance::claim(folder_, 5s));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(reopens(), 2);
}

TEST_F(SingleInstanceTest, AKilledHolderBlocksNothing) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claimed = SingleInstance::claim(folder_, 5s);
    char held = claimed && std::holds_alternative<std::unique_ptr<SingleInstance>>(*claimed) ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // Its lock file and socket are still there.
  ASSERT_TRUE(fs::exists(folder_ / "instance.lock"));
  ASSERT_TRUE(fs::is_socket(folder_ / "instance.sock"));

  auto next = holder(SingleInstance::claim(folder_, 5s));
  ASSERT_NE(next, nullptr);
  count_reopens(*next);
  EXPECT_TRUE(handed_over(SingleInstance::claim(folder_, 5s)));
  EXPECT_TRUE(reopened(1));
}

TEST_F(SingleInstanceTest, FoldersNotPrivateToThisUserAreRefused) {
  fs::create_directories(root_ / "private");
  fs::create_directory_symlink(root_ / "private", root_ / "link");
  fs::create_directories(root_ / "lock-link");
  fs::create_symlink(root_ / "elsewhere", root_ / "lock-link" / "instance.lock");
  struct Case {
    fs::path folder;
    std::string error;  // the start of the error text
  };
  const Case cases[] = {
      {root_ / "link", "The folder " + (root_ / "link").string() + " cannot be used"},
      {root_ / "lock-link", "Could not open the lock file in "},
      {root_ / "missing" / "app", "Could not create the folder "},
  };
  for (const auto& c : cases) {
    auto claimed = SingleInstance::claim(c.folder, 200ms);
    ASSERT_FALSE(claimed) << c.folder;
    EXPECT_EQ(claimed.error().rfind(c.error, 0), 0U) << claimed.error();
  }
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));

  // Ours but open to all: closed again, then used.
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::all);
  ASSERT_NE(holder(SingleInstance::claim(folder_, 5s)), nullptr);
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);

  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  fs::create_directories(root_ / "theirs");
  ASSERT_EQ(chown((root_ / "theirs").c_str(), 65534, 65534), 0);
  auto claimed = SingleInstance::claim(root_ / "theirs", 200ms);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "The folder " + (root_ / "theirs").string() + " belongs to another user");
}

TEST_F(SingleInstanceTest, RequestsOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  auto first = holder(SingleInstance::claim(folder_, 5s));
  ASSERT_NE(first, nullptr);
  count_reopens(*first);
  // Let the other user reach the socket, as a folder opened by mistake would.
  fs::permissions(root_, fs::perms::all);
  fs::permissions(folder_, fs::perms::all);
  fs::permissions(folder_ / "instance.sock", fs::perms::all);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder_ / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    // The holder may close before the request is even sent; either way no
    // answer comes.
    (void)send(fd, "reopen\n", 7, MSG_NOSIGNAL);
    char answer[8];
    _exit(recv(fd, answer, sizeof answer, 0) <= 0 ? 0 : 5);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // This user's requests are still taken.
  EXPECT_TRUE(handed_over(SingleInstance::claim(folder_, 5s)));
  EXPECT_TRUE(reopened(1));
  EXPECT_EQ(reopens(), 1);
}

TEST(SingleInstanceFolder, RuntimeFolderElsePrivateTemporaryFolder) {
  // The variables are put back as they were at the end.
  std::optional<std::string> saved[2];
  const char* names[2] = {"XDG_RUNTIME_DIR", "TMPDIR"};
  for (int i = 0; i < 2; ++i)
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  const auto runtime = fs::temp_directory_path();
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1), 0);
  EXPECT_EQ(SingleInstance::default_folder("app.example"), runtime / "app.example");
  ASSERT_EQ(setenv("TMPDIR", "/var/tmp", 1), 0);
  for (const char* unusable : {"relative", "/nonexistent/runtime"}) {
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", unusable, 1), 0);
    EXPECT_EQ(SingleInstance::default_folder("app.example"),
              fs::path("/var/tmp/app.example-" + std::to_string(geteuid())))
        << unusable;
  }
  unsetenv("TMPDIR");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SingleInstance::default_folder("app.example"), fs::path("/tmp/app.example-" + std::to_string(geteuid())));
  for (int i = 0; i < 2; ++i)
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
}

}  // namespace
}  // namespace tessaron::platform::x11
