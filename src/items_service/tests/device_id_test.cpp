/*
 * Checks how the device id is read, replaced and saved, and how LocalItems::open builds on it. The
 * tests plant files, folders, links or modes in a temporary folder, make the call, then look at
 * both the result and what is left on disk. Opening goes through the folder, the device id and the
 * database in that order, so a test of a later step has to let the earlier ones succeed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tessaron/files/files.hpp"
#include "tessaron/items_service/items_service.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/text/random_id.hpp"

namespace tessaron::items_service {
namespace {

namespace fs = std::filesystem;

class DeviceIdTest : public ::testing::Test {
 protected:
  // Binary mode keeps line ends such as \r\n as given, and the temporary stream closes the file
  // before the caller goes on.
  void write(std::string_view content) {
    std::ofstream(dir / kDeviceIdFile, std::ios::binary) << content;
  }
  // A file that cannot be read counts as empty, which no generated id equals, so a missing file
  // fails the comparisons below.
  std::string read() { return tessaron::files::read_file(dir / kDeviceIdFile).value_or(""); }
  // The id is random, so its length and its characters are what can be checked.
  static bool looks_generated(const std::string& id) {
    return id.size() == text::kIdLength && id.find_first_not_of(text::kIdAlphabet) == std::string::npos;
  }

  test_support::TempDir temp{"tessaron-device"};
  // Must stay below temp: members are initialized in the order they are declared, and this one
  // asks temp for its path.
  const fs::path dir = temp.path();
};

TEST_F(DeviceIdTest, ExistingIdIsTrimmedAndKept) {
  write("  my-device-42 \r\n");
  EXPECT_EQ(read_or_create_device_id(dir), "my-device-42");
  // Trimming applies to the returned id alone; a usable file is not rewritten.
  EXPECT_EQ(read(), "  my-device-42 \r\n");
}

TEST_F(DeviceIdTest, MissingOrBlankFileGetsANewIdWithoutLineEnd) {
  for (std::optional<std::string_view> content : {std::optional<std::string_view>{}, std::optional<std::string_view>{" \n\t"}}) {
    if (content) write(*content); else fs::remove(dir / kDeviceIdFile);
    auto id = read_or_create_device_id(dir);
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(looks_generated(*id)) << *id;
    EXPECT_EQ(read(), *id);
    // A second call must find the saved id; a fresh one here would mean the device changes its
    // identity at each start.
    EXPECT_EQ(read_or_create_device_id(dir), *id);
  }
}

TEST_F(DeviceIdTest, IdThatCannotStandInARevisionIsReplaced) {
  // The bad characters stand inside the text, where trimming cannot remove them: a line feed, a
  // carriage return, a control character, U+2028 (E2 80 A8 in UTF-8) and bytes that are not UTF-8.
  // The "b" is a separate literal because it is a hex digit and would otherwise be read as part of
  // the escape.
  for (std::string_view bad : {std::string_view("one\ntwo"), std::string_view("a\rb"), std::string_view("x\x01y"),
                               std::string_view("a\xE2\x80\xA8" "b"), std::string_view("\xFF\xFE")}) {
    write(bad);
    auto id = read_or_create_device_id(dir);
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(looks_generated(*id)) << *id;
    EXPECT_EQ(read(), *id);
  }
}

// A folder stands where the file belongs. Failed reads and failed writes share the opening words
// checked here, so the test holds whichever of the two steps reports it.
TEST_F(DeviceIdTest, UnreadableDeviceIdPathFails) {
  fs::create_directory(dir / kDeviceIdFile);
  auto id = read_or_create_device_id(dir);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with("Could not read the device id: ")) << id.error();
}

TEST_F(DeviceIdTest, OpenCreatesFolderIdAndDatabase) {
  // Neither "a" nor "b" exists yet, so the parent has to be created too.
  const fs::path data = dir / "a/b";
  auto items = LocalItems::open(data);
  ASSERT_TRUE(items) << items.error();
  EXPECT_TRUE(looks_generated(items->device_id()));
  EXPECT_TRUE(fs::exists(data / "tessaron.db"));
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat((data / kDeviceIdFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  auto store = items->store()->lock();
  ASSERT_TRUE(store);
  auto rev = (*store)->rev_clock().next_rev((*store)->connection(), 1'000);
  ASSERT_TRUE(rev);
  // The time 1'000 is padded to 13 digits, followed by a six-digit part, zero here, and the device
  // id.
  EXPECT_EQ(*rev, "0000000001000-000000-" + items->device_id());
}

TEST_F(DeviceIdTest, OpenReportsEachFailureWithItsText) {
  // A plain file cannot have a folder below it, so opening fails at its first step.
  std::ofstream(dir / "file") << "x";
  auto blocked = LocalItems::open(dir / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Could not create the item store directory: ")) << blocked.error();

  fs::create_directory(dir / "data");
  // The data folder is usable, so opening gets past the folder and the device id and fails at the
  // database, whose name is taken by a folder.
  fs::create_directory(dir / "data/tessaron.db");
  auto bad_db = LocalItems::open(dir / "data");
  ASSERT_FALSE(bad_db);
  EXPECT_TRUE(bad_db.error().starts_with("Could not open the item store: storage error: ")) << bad_db.error();
}

// A profile made beforehand: the data folder, the database and the device id
// with open modes become the user's alone, and what they hold is kept.
TEST_F(DeviceIdTest, OpenMakesAPremadeProfilePrivate) {
  const fs::path data = dir / "data";
  {
    // The inner scope closes the first store before the modes are changed and the profile is
    // opened again.
    auto first = LocalItems::open(data);
    ASSERT_TRUE(first) << first.error();
  }
  // Has to come before the modes are loosened: reading the id also tightens its file and would
  // hide whether open does so.
  const std::string device = read_or_create_device_id(data).value();
  for (const auto& path : {data / "tessaron.db", data / kDeviceIdFile}) fs::permissions(path, fs::perms(0644));
  fs::permissions(data, fs::perms(0755));

  auto again = LocalItems::open(data);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->device_id(), device);
  struct stat st {};
  for (const auto& [path, mode] : {std::pair{data, 0700U}, {data / "tessaron.db", 0600U}, {data / kDeviceIdFile, 0600U}}) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
}

// Links planted where the store keeps its files are refused with a clear
// error, and nothing is written where they lead.
TEST_F(DeviceIdTest, OpenRefusesLinksAtTheDataFolderAndTheDatabase) {
  const fs::path other = dir / "other";
  fs::create_directories(other);
  std::ofstream(other / "their.db") << "another program's file";

  // The link leads to a real, usable folder, so the refusal is due to the link itself.
  fs::create_directory_symlink(other, dir / "linked");
  auto linked_folder = LocalItems::open(dir / "linked");
  ASSERT_FALSE(linked_folder);
  EXPECT_EQ(linked_folder.error(),
            "Could not create the item store directory: " + (dir / "linked").string() + " is a symbolic link, not a folder");

  // Now the folder is genuine and the database alone is a link, which takes opening past the
  // folder check that stopped the first attempt.
  fs::create_directories(dir / "data");
  fs::create_symlink(other / "their.db", dir / "data" / "tessaron.db");
  auto linked_db = LocalItems::open(dir / "data");
  ASSERT_FALSE(linked_db);
  EXPECT_EQ(linked_db.error(), "Could not open the item store: io error: " + (dir / "data" / "tessaron.db").string() +
                                   " is a symbolic link, not a database file");

  EXPECT_EQ(tessaron::files::read_file(other / "their.db").value_or(""), "another program's file");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(other)) names.push_back(entry.path().filename().string());
  // The listing would reveal a device id or a database side file created next to the link's
  // target, which comparing the target's content would miss.
  EXPECT_EQ(names, std::vector<std::string>{"their.db"});
}

}  // namespace
}  // namespace tessaron::items_service
