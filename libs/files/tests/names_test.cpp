// The safe names of files: sanitizing, a free name beside taken ones, and
// names made unique among themselves ignoring case.
#include "tessaron/files/names.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace tessaron::files;

// Checks the file name functions as plain input and output pairs, without touching a disk. The
// tests build on each other: first one name is cleaned and cut to 255 bytes, then a cleaned name
// gets a counter when a callback reports it taken, and last a whole list is made distinct. Lengths
// are counted in UTF-8 bytes, not characters.
TEST(SanitizeFileName, Cases) {
  // With ".txt" this makes 300 bytes; the expected result keeps the 4-byte extension and cuts the
  // stem to 251.
  const std::string long_stem(296, 'a');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a/b\\c.txt", "c.txt"},
      {"  report?.pdf. ", "report_.pdf"},
      {"con.txt", "_con.txt"},
      {"COM1 .tar.gz", "_COM1 .tar.gz"},
      {"???", "file"},
      {".bashrc", ".bashrc"},
      {"", "file"},
      {"   ", "file"},
      {"...", "file"},
      {"___", "file"},
      {"NUL", "_NUL"},
      {"nul.txt", "_nul.txt"},
      {"NULL.txt", "NULL.txt"},
      {"a.12345678901234567", "a.12345678901234567"},
      {"tab\there\x7f", "tab_here_"},
      {"rtl\xE2\x80\xAEgpj.exe", "rtl_gpj.exe"},
      {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero_width_"},
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},
      {long_stem + ".txt", std::string(251, 'a') + ".txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;

  // Cut at a character boundary: 249 + 2 bytes fill the 251 left beside ".txt".
  EXPECT_EQ(sanitize_file_name(std::string(249, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9.txt"),
            std::string(249, 'a') + "\xC3\xA9.txt");
  // One byte is left beside the 250, and the next character needs two, so it is dropped whole and
  // the result has 254 bytes.
  EXPECT_EQ(sanitize_file_name(std::string(250, 'a') + "\xC3\xA9\xC3\xA9.txt"), std::string(250, 'a') + ".txt");
  // A 17-byte "extension" stays in the stem, so the cut keeps no dot-suffix apart.
  EXPECT_EQ(sanitize_file_name(std::string(300, 'a') + ".12345678901234567").size(), 255U);
}

TEST(FreeFileName, TheNameMadeSafeThenTheFirstCounterNotTaken) {
  // The plain name and its counter 2 are both taken, so the search has to go on to 3.
  const std::set<std::string> taken = {"tessaron-rejected-a.json", "tessaron-rejected-a (2).json", "x"};
  const auto free = [&](std::string_view name) {
    return free_file_name(name, [&](const std::string& n) { return taken.contains(n); });
  };
  EXPECT_EQ(free("tessaron-rejected-b.json"), "tessaron-rejected-b.json");
  EXPECT_EQ(free("tessaron-rejected-a.json"), "tessaron-rejected-a (3).json");
  // The folders are stripped before the name is looked up, so this meets the same taken names as
  // the line above.
  EXPECT_EQ(free("../../tessaron-rejected-a.json"), "tessaron-rejected-a (3).json");
  EXPECT_EQ(free("x"), "x (2)");
  // The fallback name is not in the set, so it comes back without a counter.
  EXPECT_EQ(free(""), "file");
}

TEST(UniqueFileNames, CaseInsensitiveCounters) {
  // The second name differs only in case and still clashes; it keeps its own capitals and takes 2,
  // and the third takes 3.
  std::vector<std::string> a = {"a.txt", "A.TXT", "a.txt"};
  EXPECT_EQ(unique_file_names(a), (std::vector<std::string>{"a.txt", "A (2).TXT", "a (3).txt"}));
  std::vector<std::string> b = {"Photo.JPG", "photo.jpg"};
  EXPECT_EQ(unique_file_names(b), (std::vector<std::string>{"Photo.JPG", "photo (2).jpg"}));
  // The first letters differ only in case and lie outside ASCII, so the comparison has to fold
  // more than A to Z.
  std::vector<std::string> c = {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"};  // Été / été
  EXPECT_EQ(unique_file_names(c)[1], "\xC3\xA9t\xC3\xA9 (2).txt");
  std::vector<std::string> d = {std::string(300, 'x') + ".txt", std::string(300, 'x') + ".txt"};
  auto names = unique_file_names(d);
  // The counter counts towards the limit: " (2).txt" takes 8 bytes, which leaves 247 for the stem.
  EXPECT_EQ(names[1].size(), 255U);
  EXPECT_TRUE(names[1].ends_with(" (2).txt"));
}

}  // namespace
