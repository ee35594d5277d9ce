/*
 * Encoding is checked for each possible remainder of a three-byte group and for the two characters
 * in which the alphabets differ. Decoding runs through a table that pairs accepted texts with near
 * misses.
 */
#include "tessaron/text/base64.hpp"

#include <gtest/gtest.h>

namespace tessaron::text {
namespace {

TEST(Base64, EncodesBothAlphabets) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // These bits split into 62, 63, 62, 63, exactly the two indexes where the alphabets part.
  EXPECT_EQ(base64_encode("\xFB\xFF\xBF"), "+/+/");
  EXPECT_EQ(base64_encode("\xFB\xFF\xBF", Base64Alphabet::UrlSafe, Base64Padding::Forbidden), "-_-_");
  EXPECT_EQ(base64_encode("fo", Base64Alphabet::UrlSafe, Base64Padding::Forbidden), "Zm8");
}

TEST(Base64, DecodesOnlyCanonicalText) {
  struct Case {
    std::string_view text;
    Base64Alphabet alphabet;
    Base64Padding padding;
    // No value means that the text must be refused, which differs from the empty result expected
    // for empty text.
    std::optional<std::string_view> bytes;
  };
  using A = Base64Alphabet;
  using P = Base64Padding;
  // In the stray-bit rows "h" is index 33, whose low four bits are 0001, and "9" is index 61,
  // whose low two bits are 01; zero bits there would pass.
  const Case cases[] = {
      {"Zm9v", A::Standard, P::Required, "foo"},
      {"Zg==", A::Standard, P::Required, "f"},
      {"Zm8=", A::Standard, P::Required, "fo"},
      {"Zh==", A::Standard, P::Required, std::nullopt},   // stray bits
      {"Zg=", A::Standard, P::Required, std::nullopt},
      {"Zg", A::Standard, P::Required, std::nullopt},
      {"Zg===", A::Standard, P::Required, std::nullopt},
      {"Zm 9v", A::Standard, P::Required, std::nullopt},
      {"-_-_", A::Standard, P::Required, std::nullopt},
      {"-_-_", A::UrlSafe, P::Forbidden, "\xFB\xFF\xBF"},
      {"Zm8", A::UrlSafe, P::Forbidden, "fo"},
      {"Zm9", A::UrlSafe, P::Forbidden, std::nullopt},    // stray bits
      {"Zm8=", A::UrlSafe, P::Forbidden, std::nullopt},
      {"Z", A::UrlSafe, P::Forbidden, std::nullopt},
      {"+/+/", A::UrlSafe, P::Forbidden, std::nullopt},
      {"", A::UrlSafe, P::Forbidden, ""},
  };
  for (const auto& c : cases) {
    auto out = base64_decode(c.text, c.alphabet, c.padding);
    if (c.bytes) {
      // The assertion ends the test before an empty result could be dereferenced.
      ASSERT_TRUE(out) << c.text;
      EXPECT_EQ(*out, *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(out) << c.text;
    }
  }
}

}  // namespace
}  // namespace tessaron::text
