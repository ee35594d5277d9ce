/*
 * Runs `write_snapshot` and `write_image_rgba` against a fake pasteboard and checks both the
 * returned value and what the pasteboard holds afterwards. A successful write must answer the
 * pasteboard's own change count, while a failed one answers an error text. The fake can be told to
 * fail its next write, which separates errors found in the input from errors raised by the
 * pasteboard.
 */
#include "tessaron/replay/pasteboard_write.hpp"

#include <gtest/gtest.h>

#include "tessaron/image/image.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"

namespace {

using namespace tessaron;
using replay::ResolvedClipboardSnapshot;

std::vector<std::pair<std::string, std::string>> flavors(const platform::fake::Item& item) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : item.representations) out.emplace_back(r.type, r.bytes.value_or("<none>"));
  return out;
}

TEST(WriteSnapshot, WritesEveryItemInOrderAndAnswersTheNewCount) {
  platform::fake::Pasteboard pasteboard;
  // The old text must be gone afterwards: the size check of 3 below would see 4 items if the write
  // appended.
  pasteboard.set_items({{{{"public.utf8-plain-text", "old"}}}});
  ResolvedClipboardSnapshot snapshot;
  snapshot.items = {{{{"public.html", "<i>x</i>"}, {"public.utf8-plain-text", "x"}}}, {{}}, {{{"public.png", "PNG"}}}};
  auto count = replay::write_snapshot(pasteboard, snapshot);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, pasteboard.change_count());
  auto contents = pasteboard.contents();
  ASSERT_EQ(contents.size(), 3U);
  using Flavors = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(flavors(contents[0]), (Flavors{{"public.html", "<i>x</i>"}, {"public.utf8-plain-text", "x"}}));
  EXPECT_TRUE(contents[1].representations.empty());  // an item without flavors is still written
  EXPECT_EQ(flavors(contents[2]), (Flavors{{"public.png", "PNG"}}));
}

TEST(WriteSnapshot, FailuresLeaveThePasteboardAlone) {
  platform::fake::Pasteboard pasteboard;
  pasteboard.set_items({{{{"public.utf8-plain-text", "old"}}}});
  // Taken after `set_items`, so the setup's own change is already counted.
  const auto before = pasteboard.change_count();
  ResolvedClipboardSnapshot snapshot;
  // The valid flavor comes first, so writing flavor by flavor would already have replaced "old"
  // before the nameless one fails. The message ends in a space because the type it names is empty.
  snapshot.items = {{{{"public.utf8-plain-text", "new"}, {"", "nameless"}}}};
  EXPECT_EQ(replay::write_snapshot(pasteboard, snapshot).error(), "Failed setting clipboard flavor ");
  snapshot.items = {{{{"public.utf8-plain-text", "new"}}}};
  // The snapshot is valid now, so the armed failure is the only source of the error.
  pasteboard.fail_next_write("Failed to write clipboard snapshot");
  EXPECT_EQ(replay::write_snapshot(pasteboard, snapshot).error(), "Failed to write clipboard snapshot");
  EXPECT_EQ(pasteboard.change_count(), before);
  EXPECT_EQ(pasteboard.contents()[0].representations[0].bytes, "old");
}

TEST(WriteImageRgba, ChecksTheDimensionsThenWritesAPng) {
  const std::string dims = "Invalid RGBA clipboard image dimensions";
  const std::string limit = "Clipboard image dimensions must be nonzero and within the 16,000,000-pixel limit";
  // The errors reveal the order of the checks. A side of 2^32 is over the pixel limit too, yet
  // answers the dimensions error, so it is tested first. 4001 x 4000 is 16,004,000 pixels with
  // only 4 bytes, yet answers the limit error, so the byte length is compared last. 2 x 2 needs 2
  // * 2 * 4 = 16 bytes, hence 15 and 17.
  struct Case {
    std::uint64_t width, height, bytes;
    std::string error;
  } cases[] = {
      {std::uint64_t{1} << 32, 1, 4, dims},
      {1, std::uint64_t{1} << 32, 4, dims},
      {0, 10, 0, limit},
      {10, 0, 0, limit},
      {4001, 4000, 4, limit},
      {2, 2, 15, dims},
      {2, 2, 17, dims},
  };
  platform::fake::Pasteboard pasteboard;
  std::vector<std::uint8_t> pixels;
  for (const Case& c : cases) {
    pixels.assign(c.bytes, 0);
    auto result = replay::write_image_rgba(pasteboard, c.width, c.height, pixels);
    ASSERT_FALSE(result) << c.width << "x" << c.height;
    EXPECT_EQ(result.error(), c.error) << c.width << "x" << c.height;
  }
  EXPECT_EQ(pasteboard.writes(), 0);

  // One opaque red and one half-transparent green pixel, 2 * 1 * 4 = 8 bytes. PNG is lossless, so
  // the decoded pixels must match exactly, alpha included.
  pixels = {255, 0, 0, 255, 0, 255, 0, 128};
  auto count = replay::write_image_rgba(pasteboard, 2, 1, pixels);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, pasteboard.change_count());
  auto contents = pasteboard.contents();
  ASSERT_EQ(contents.size(), 1U);
  ASSERT_EQ(contents[0].representations.size(), 1U);
  EXPECT_EQ(contents[0].representations[0].type, "public.png");
  auto decoded = image::decode(*contents[0].representations[0].bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2U);
  EXPECT_EQ(decoded->pixels, pixels);

  // This function puts a prefix before the pasteboard's message, whereas `write_snapshot` passes
  // it on unchanged.
  pasteboard.fail_next_write("the display went away");
  EXPECT_EQ(replay::write_image_rgba(pasteboard, 2, 1, pixels).error(), "Clipboard unavailable: the display went away");
}

}  // namespace
