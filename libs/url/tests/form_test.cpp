/*
 * Checks the encode sets, percent-encoding and decoding, and form data, using literal inputs with
 * their expected outputs. The set tables are compared character by character, so widening or
 * narrowing any set fails here first.
 */
#include <gtest/gtest.h>

#include <string>

#include <tessaron/url/encoding.hpp>

namespace tessaron::url {
namespace {

// Every printable ASCII character (and space) that each set encodes.
TEST(EncodeSets, EncodeExactlyTheirCharacters) {
  struct Case {
    EncodeSet set;
    std::string_view encoded;
  };
  // '%' is listed only for component and form_urlencoded; the other sets leave existing escapes
  // untouched.
  const Case cases[] = {
      {EncodeSet::c0_control, ""},
      {EncodeSet::fragment, " \"<>`"},
      {EncodeSet::query, " \"#<>"},
      {EncodeSet::special_query, " \"#'<>"},
      {EncodeSet::path, " \"#<>?^`{}"},
      {EncodeSet::userinfo, " \"#/:;<=>?@[\\]^`{|}"},
      {EncodeSet::component, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
      {EncodeSet::form_urlencoded, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
  };
  for (const auto& c : cases) {
    std::string actual;
    // Runs in ascending byte order, so the expected strings must be sorted by ASCII value.
    for (unsigned b = 0x20; b < 0x7F; ++b) {
      if (in_encode_set(static_cast<unsigned char>(b), c.set)) actual.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(actual, c.encoded) << "set " << static_cast<int>(c.set);
    // Controls, DEL and every non-ASCII byte are in every set.
    for (unsigned b : {0x00u, 0x1Fu, 0x7Fu, 0x80u, 0xFFu}) {
      EXPECT_TRUE(in_encode_set(static_cast<unsigned char>(b), c.set)) << b;
    }
  }
}

TEST(PercentEncoding, EncodesBytesAndRepairsBadUtf8) {
  EXPECT_EQ(percent_encode("a b/ü", EncodeSet::component), "a%20b%2F%C3%BC");
  // The literal is split because "\xFFa" would read the 'a' as another hex digit. The bad byte
  // becomes U+FFFD, hence three escapes.
  EXPECT_EQ(percent_encode("\xFF" "a", EncodeSet::c0_control), "%EF%BF%BDa");
  EXPECT_EQ(percent_encode("", EncodeSet::path), "");
}

TEST(PercentEncoding, DecodesOnlyCompleteEscapes) {
  // In "%%41" the first '%' lacks two hex digits and stays, then "%41" gives 'A'. The NUL result
  // needs an explicit length, or its view would be empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%41%42", "AB"},   {"%4a%4A", "JJ"}, {"%zz", "%zz"},     {"%4", "%4"},
      {"%", "%"},         {"100%", "100%"}, {"%%41", "%A"},      {"a+b", "a+b"},
      {"%FF", "\xFF"},    {"%00", std::string_view("\0", 1)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(FormUrlencoded, ParsesPairsInOrder) {
  EXPECT_EQ(parse_form_urlencoded("b=2&a=1&b=3"),
            (FormPairs{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
  // Raw bytes that are not UTF-8 decode to U+FFFD, one per maximal bad sequence.
  EXPECT_EQ(parse_form_urlencoded("a=\xFF&b=\xE2\x82"), (FormPairs{{"a", "\uFFFD"}, {"b", "\uFFFD"}}));
  EXPECT_TRUE(parse_form_urlencoded("").empty());
}

TEST(FormUrlencoded, SerialisationRoundTrips) {
  // The values hold the form delimiters themselves: '+' must become "%2B" because a space is
  // written as '+', and the wholly empty pair must survive as "=".
  const FormPairs pairs{{"code", "a b+c/d"}, {"state", "é&="}, {"", ""}, {"~*", "\n"}};
  const std::string text = serialize_form_urlencoded(pairs);
  EXPECT_EQ(text, "code=a+b%2Bc%2Fd&state=%C3%A9%26%3D&=&%7E*=%0A");
  EXPECT_EQ(parse_form_urlencoded(text), pairs);
}

}  // namespace
}  // namespace tessaron::url
