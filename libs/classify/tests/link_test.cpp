/*
 * Checks whether a whole text, once trimmed, is one link of an accepted scheme. The web schemes
 * need two slashes and a host the URL parser takes, while mailto, tel and sms each follow a shape
 * of their own. Rows are written in UTF-8 and converted on the way in, because the rule works on
 * UTF-16 units and measures its length limit in them.
 */
#include "tessaron/classify/link.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tessaron/text/utf.hpp"

namespace tessaron::classify {
namespace {

bool single(std::string_view utf8) { return is_single_url(text::to_utf16(utf8)); }

TEST(SingleUrl, WebSchemesNeedSlashesAndAHost) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  // Some literals are split in two, as in the host with U+00FC, because a hex escape takes in
  // every hex digit that follows: an unsplit \xBC before "cher" would swallow the c.
  const Case cases[] = {
      {"https://example.com", true},
      {"https://example.com/a/b?q=1#frag", true},
      {"  https://example.com/x \n", true},
      {"\xEF\xBB\xBFhttps://example.com", true},  // a BOM is trimmed
      {"HTTPS://EXAMPLE.COM", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]/", true},
      {"ftp://files.example.com/pub", true},
      {"ftps://files.example.com/pub", true},
      {"https://b\xC3\xBC" "cher.example/", true},  // internationalised host
      {"https://example.com/\xE2\x82\xAC", true},
      {"https:example.com", false},           // scheme and colon, no "//"
      {"https:/example.com", false},
      {"https://", false},
      {"ftps://", false},
      {"ftps:///path", false},                // no host
      {"https://exa mple.com", false},
      {"https://example.com/a b", false},
      {"https://example.com\nhttps://example.org", false},
      {"https://example.com/a\xC2\xA0" "b", false},
      {"https://example.com/\"", false},
      {"https://example.com/<x>", false},
      {"https://example.com/a\\b", false},
      {"https://example.com/{x}", false},
      {"https://example.com/a|b", false},
      {"https://example.com/a^b", false},
      {"https://example.com/`", false},
      {"https://example.com/a\xE2\x80\x8A" "b", false},  // U+200A hair space
      {"https://example.com/\xC2\x85", false},      // U+0085 is a C1 control
      {"https://exa%zzmple.com", false},           // the parser refuses the host
      {"https://a..b%00/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/plain,hi", false},
      {"ws://example.com", false},
      {"example.com", false},
      {"www.example.com/path", false},
      {"//example.com", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(single(c.text), c.expected) << c.text;
}

// These schemes have no slashes, so the part after the colon decides. A mail address needs a name,
// a single @ and a dotted host, which is why localhost is refused. A leading + does not help a
// number reach its minimum: "tel:+12" is refused just like "sms:12".
TEST(SingleUrl, MailtoTelAndSms) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"mailto:someone@example.com", true},
      {"MAILTO:Someone@Example.com", true},
      {"mailto:someone@example.com?subject=Hi", true},
      {"mailto:someone@localhost", false},
      {"mailto:@example.com", false},
      {"mailto:a@b@example.com", false},
      {"mailto:a@example.com,b@example.com", false},
      {"mailto:", false},
      {"tel:+15551234567", true},
      {"tel:555-1234", true},
      {"TEL:+1(555)123-4567", true},
      {"tel:+1;ext=123", true},
      {"sms:+15551234567", true},
      {"sms:12", false},  // at least three characters after the scheme
      {"tel:+12", false},
      {"tel:abc", false},
      {"tel:+1 555 1234", false},
      {"tel:+1/555", false},
      {"callto:+15551234567", false},
  };
  for (const auto& c : cases) EXPECT_EQ(single(c.text), c.expected) << c.text;
}

TEST(SingleUrl, LengthLimitCountsTrimmedUnits) {
  const std::string prefix = "https://example.com/";
  // The filler is computed from the limit, so the URL ends exactly on it even if the constant
  // changes; one more letter must then be refused.
  const std::string at_limit = prefix + std::string(max_url_units - prefix.size(), 'a');
  const std::string past_limit = at_limit + "a";
  EXPECT_TRUE(single(at_limit));
  EXPECT_FALSE(single(past_limit));
  // The padding takes the raw text past the limit, so this holds only if trimming comes before
  // measuring.
  EXPECT_TRUE(single("   " + at_limit + "\n\n"));
  // A character outside the BMP counts two units.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The emoji is 4 bytes, 2 units and 1 code point, so this URL is exactly at the limit in units.
  // Counting bytes would refuse it, and counting code points would still accept it with the extra
  // letter below.
  const std::string two_units = prefix + std::string(max_url_units - prefix.size() - 2, 'a') + emoji;
  EXPECT_TRUE(single(two_units));
  EXPECT_FALSE(single(two_units + "a"));
}

TEST(SingleUrl, LoneSurrogatesDoNotBreakTheParse) {
  std::u16string units = u"https://example.com/";
  units += char16_t{0xD800};
  EXPECT_TRUE(is_single_url(units));  // read as U+FFFD, percent-encoded in the path
}

}  // namespace
}  // namespace tessaron::classify
