/*
 * Literal byte sequences pin how UTF-8 text is measured, ordered, converted and repaired.
 * Malformed input is part of most groups, because lengths and repaired texts depend on each bad
 * byte counting as one replacement character.
 */
#include "tessaron/text/utf.hpp"

#include <gtest/gtest.h>

namespace tessaron::text {
namespace {

TEST(Utf16, LengthCountsSurrogatePairsAsTwo) {
  struct Case {
    std::string_view text;
    std::size_t units;
  };
  // The rows cover sequences of one to four bytes; only the four-byte one takes two units.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},              // é
      {"\xE2\x82\xAC", 1},          // €
      {"\xF0\x9F\x98\x80", 2},      // 😀
      {"a\xF0\x9F\x98\x80z", 4},
      {"\xFF", 1},                  // a stray byte stands for one replacement unit
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(Utf16, ComparesByCodeUnitsNotCodePoints) {
  // U+FF61 is one unit 0xFF61; U+1F600 starts with the surrogate 0xD83D.
  const std::string halfwidth = "\xEF\xBD\xA1";
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(compare_utf16(halfwidth, emoji), std::strong_ordering::greater);
  EXPECT_EQ(compare_utf16(emoji, halfwidth), std::strong_ordering::less);
  EXPECT_EQ(compare_utf16("abc", "abd"), std::strong_ordering::less);
  // A proper prefix is tried from both sides, since each order leaves the loop through a different
  // return.
  EXPECT_EQ(compare_utf16("ab", "abc"), std::strong_ordering::less);
  EXPECT_EQ(compare_utf16("abc", "ab"), std::strong_ordering::greater);
  EXPECT_EQ(compare_utf16(emoji, emoji), std::strong_ordering::equal);
  EXPECT_EQ(compare_utf16("", ""), std::strong_ordering::equal);
}

TEST(Utf16, RoundTripsThroughUtf16) {
  // The text mixes sequences of one, two, three and four bytes, so each branch of the encoder is
  // used on the way back.
  const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80 \xE2\x82\xAC";
  const std::u16string units = to_utf16(text);
  // Length is computed without building the UTF-16 text, so the two ways of counting are held
  // together here.
  EXPECT_EQ(units.size(), utf16_length(text));
  EXPECT_EQ(to_utf8(units), text);
  // A high surrogate at the very end has no partner and must come back as the three bytes of
  // U+FFFD.
  EXPECT_EQ(to_utf8(std::u16string{u'\xD83D'}), "\xEF\xBF\xBD");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  // The decoder returns this same value for bad input, so validity has to rest on the three bytes
  // consumed.
  EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));       // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));   // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));       // truncated
}

TEST(Utf8, ToValid) {
  EXPECT_EQ(to_valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(to_valid_utf8("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
  // Each malformed byte becomes one replacement.
  EXPECT_EQ(to_valid_utf8("a\xC0\x80" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  // The lead byte fails for lack of a third byte, then 0x82 fails as a lone continuation byte,
  // hence two replacements.
  EXPECT_EQ(to_valid_utf8("x\xE2\x82"), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tessaron::text
