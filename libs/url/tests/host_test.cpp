// Domain to ASCII on labels that libidn2 refuses (symbols, hyphen positions,
// labels past 63 octets), which the URL library processes itself: the
// mapping, normalisation and validity rules must still hold there.

#include <gtest/gtest.h>

#include <string>

#include <tessaron/url/url.hpp>

namespace tessaron::url {
namespace {

// U+2020 DAGGER: valid for URLs, refused by IDNA2008, so every label holding
// it takes the library's own path; 70 of them pass the 63-octet limit.
std::string daggers(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\u2020";
  return out;
}

const std::string kLong = daggers(70);
// The Punycode of 70 daggers after one other code point ends in these.
const std::string kTail(69, 'a');

struct Case {
  std::string what;
  std::string host;
  std::string expected;  // empty: the host is refused
};

TEST(UrlHosts, LabelsOutsideIdna2008) {
  const Case cases[] = {
      {"no length limit", kLong, "xn--lvg" + kTail},
      {"NFC across code points", "A\u0308\u2020", "xn--4ca601n"},
      {"mapping in a long label", "\u00C4" + kLong, "xn--4ca601n" + kTail},
      {"deviation kept", "\u00DF\u2020", "xn--zca611n"},
      {"final sigma kept", "\u03C2" + kLong, "xn--3xa836l" + kTail},
      {"capital sigma mapped", "\u03A3" + kLong, "xn--4xa636l" + kTail},
      {"mapped without the STD3 rules", "\U0001F109" + kLong, "xn--8,-92t" + kTail},
      {"mark after a hyphen", "-\u0301\u2020", "xn----xbb974t"},
      {"leading mark", "\u0301\u2020", ""},
      {"joiner after a virama", "\u0915\u094D\u200D\u2020", "xn--11b6iy14egc"},
      {"joiner out of context", "a\u200D\u2020", ""},
      {"right-to-left label", "\u05D0\u2020\u05D1", "xn--4dbc813r"},
      {"right-to-left label ending in a symbol", "\u05D0\u2020", ""},
      {"left-to-right letter in a right-to-left label", "a\u05D0\u2020\u05D1", ""},
      {"full-width A-label held to the Bidi rule", "\uFF58\uFF4E--a-yoc", ""},
      {"A-label of a symbol", "xn--lvg" + kTail, "xn--lvg" + kTail},
      {"emoji IDNA2008 does not know yet", "\U0001FAE0", "xn--129h"},
  };
  for (const auto& c : cases) {
    auto u = try_parse("https://" + c.host + "/");
    if (c.expected.empty()) {
      EXPECT_FALSE(u) << c.what << ": parsed as " << u->href();
      continue;
    }
    if (!u) {
      ADD_FAILURE() << c.what << ": refused";
      continue;
    }
    EXPECT_EQ(u->hostname(), c.expected) << c.what;
  }
}

// Code points that no label may hold, whatever its length.
TEST(UrlHosts, InvalidCodePointsRefusedAtAnyLength) {
  const std::pair<std::string_view, std::string> bad[] = {
      {"C1 control", "\u0080"},
      {"replacement character", "\uFFFD"},
      {"noncharacter", "\uFDD0"},
      {"unassigned", "\u0378"},
  };
  for (const auto& [what, cp] : bad) {
    for (const std::string& label : {"a\u2020" + cp, kLong + cp}) {
      auto u = try_parse("https://" + label + ".example/");
      EXPECT_FALSE(u) << what << " in a label of " << label.size() << " octets: parsed as " << u->href();
    }
  }
}

}  // namespace
}  // namespace tessaron::url
