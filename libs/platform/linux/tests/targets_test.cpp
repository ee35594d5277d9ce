/*
 * Checks how the list of targets a selection owner offers becomes a list of typed entries, and how
 * a type turns back into the targets it is served under. The tests call the mapping functions on
 * plain string lists, so they need no display and share no state. Most compare type names alone.
 * Where several targets could give the same type, some compare the chosen target too, since that
 * is the one the data would be read from.
 */
#include "tessaron/platform/x11/targets.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tessaron::platform::x11;

// Keeps the order of the typed entries but drops their targets, so a comparison through it cannot
// show which of several equal targets was picked. Checks that depend on this call
// types_for_targets directly.
std::vector<std::string> types_of(std::vector<std::string> targets) {
  std::vector<std::string> out;
  for (const auto& t : types_for_targets(targets)) out.push_back(t.type);
  return out;
}

TEST(Targets, MappedInOrder) {
  EXPECT_EQ(types_of({"TARGETS", "TIMESTAMP", "UTF8_STRING"}), std::vector<std::string>{"public.utf8-plain-text"});
  // A GTK text copy: the legacy encodings and the second UTF-8 target add nothing.
  EXPECT_EQ(types_of({"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING", "COMPOUND_TEXT", "TEXT",
                      "STRING", "text/plain;charset=utf-8", "text/plain"}),
            std::vector<std::string>{"public.utf8-plain-text"});
  // The result follows the owner's order, and a name without a mapping passes through as its own
  // type, as application/x-thing does here.
  EXPECT_EQ(types_of({"text/html", "image/png", "text/uri-list", "x-kde-passwordManagerHint", "application/x-thing"}),
            (std::vector<std::string>{"public.html", "public.png", "public.file-url", "org.nspasteboard.ConcealedType",
                                      "application/x-thing"}));
  // xterm's copy: the targets about the selection and its owner are no content.
  EXPECT_EQ(types_of({"TIMESTAMP", "TARGETS", "LENGTH", "LIST_LENGTH", "HOSTNAME", "IP_ADDRESS", "USER", "CLASS",
                      "NAME", "CLIENT_WINDOW", "OWNER_OS", "UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING"}),
            std::vector<std::string>{"public.utf8-plain-text"});
  // Beside UTF-8 text, a target in a named character set is the owner's own.
  EXPECT_EQ(types_of({"UTF8_STRING", "text/plain;charset=iso-8859-1"}),
            (std::vector<std::string>{"public.utf8-plain-text", "text/plain;charset=iso-8859-1"}));
  // Of two UTF-8 targets the one listed first is kept: here the MIME name, although UTF8_STRING is
  // offered as well.
  auto typed = types_for_targets(std::vector<std::string>{"text/plain;charset=utf-8", "UTF8_STRING"});
  // Stops the test here on an empty result, before typed[0] would read past the end.
  ASSERT_EQ(typed.size(), 1U);
  EXPECT_EQ(typed[0].target, "text/plain;charset=utf-8");
}

// Without UTF-8 text, one legacy target gives the text, converted as read.
TEST(Targets, LegacyTextStandsForTheText) {
  struct Case {
    std::vector<std::string> targets;
    std::vector<TypedTarget> typed;
  };
  // Read together, the rows give an order of choice that does not depend on position:
  // COMPOUND_TEXT before TEXT before STRING, STRING before a bare text/plain, and a text/plain
  // with a named character set before STRING. In the fourth row text/plain comes first, yet STRING
  // is taken.
  const std::vector<Case> cases = {
      {{"TARGETS", "STRING"}, {{"public.utf8-plain-text", "STRING"}}},
      {{"STRING", "TEXT", "COMPOUND_TEXT", "text/plain"}, {{"public.utf8-plain-text", "COMPOUND_TEXT"}}},
      {{"STRING", "TEXT"}, {{"public.utf8-plain-text", "TEXT"}}},
      {{"text/plain", "STRING", "text/html"}, {{"public.utf8-plain-text", "STRING"}, {"public.html", "text/html"}}},
      {{"STRING", "text/plain;charset=ISO-8859-15"}, {{"public.utf8-plain-text", "text/plain;charset=ISO-8859-15"}}},
      {{"text/plain"}, {{"public.utf8-plain-text", "text/plain"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(types_for_targets(c.targets), c.typed) << ::testing::PrintToString(c.targets);
  // The type is the same in all three checks, so the answer has to come from the target.
  EXPECT_TRUE(needs_text_conversion({"public.utf8-plain-text", "STRING"}));
  EXPECT_FALSE(needs_text_conversion({"public.utf8-plain-text", "UTF8_STRING"}));
  EXPECT_FALSE(needs_text_conversion({"public.utf8-plain-text", "text/plain;charset=utf-8"}));

  // The character set comes back in lower case.
  EXPECT_EQ(text_plain_charset("text/plain;charset=ISO-8859-1"), "iso-8859-1");
  // Other parameters before the charset are skipped, and the quotes around its value are removed.
  EXPECT_EQ(text_plain_charset("text/plain; format=flowed; charset=\"koi8-r\""), "koi8-r");
  EXPECT_EQ(text_plain_charset("text/plain"), std::nullopt);
  // Begins with the same letters as text/plain, so a bare prefix match would wrongly return x.
  EXPECT_EQ(text_plain_charset("text/plainer;charset=x"), std::nullopt);
  EXPECT_EQ(text_plain_charset("text/html;charset=iso-8859-1"), std::nullopt);
}

TEST(Targets, OnePictureKeepsOneEncoding) {
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::string> types;
  };
  // The surviving encoding does not displace other types: in the browser row public.png stands
  // between the two Mozilla types, where image/png was offered.
  const std::vector<Case> cases = {
      {"a GTK image copy: its 14 image targets give the PNG alone",
       {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "image/png", "image/jpeg", "image/bmp", "image/x-bmp",
        "image/x-MS-bmp", "image/x-icon", "image/x-ico", "image/x-win-bitmap", "image/vnd.microsoft.icon",
        "application/ico", "image/ico", "image/icon", "text/ico", "image/tiff"},
       {"public.png"}},
      {"PNG is kept wherever it stands", {"image/bmp", "image/tiff", "image/png"}, {"public.png"}},
      {"without PNG, JPEG before TIFF, GIF and BMP", {"image/bmp", "image/gif", "image/tiff", "image/jpeg"},
       {"public.jpeg"}},
      {"then TIFF", {"image/x-icon", "image/bmp", "image/tiff"}, {"public.tiff"}},
      {"then GIF", {"image/x-MS-bmp", "image/bmp", "image/gif"}, {"com.compuserve.gif"}},
      {"with no mapped encoding, the owner's first", {"image/x-icon", "image/webp", "image/x-MS-bmp"}, {"image/x-icon"}},
      {"names compare without case", {"IMAGE/JPEG", "image/png"}, {"public.png"}},
      {"a browser's image copy keeps its HTML and native types",
       {"text/html", "text/_moz_htmlinfo", "image/png", "image/jpeg", "image/bmp", "application/x-moz-nativeimage"},
       {"public.html", "text/_moz_htmlinfo", "public.png", "application/x-moz-nativeimage"}},
      {"vector and application pictures are not encodings of the raster one",
       {"image/x-inkscape-svg", "image/svg+xml", "image/png", "image/jpeg", "UTF8_STRING"},
       {"image/x-inkscape-svg", "image/svg+xml", "public.png", "public.utf8-plain-text"}},
      {"a lone encoding stays", {"image/x-MS-bmp"}, {"image/x-MS-bmp"}},
  };
  for (const Case& c : cases) EXPECT_EQ(types_of(c.targets), c.types) << c.name;
  // The mapped name wins over an alias listed before it, so the data is requested as image/bmp.
  auto typed = types_for_targets(std::vector<std::string>{"image/x-MS-bmp", "image/bmp"});
  ASSERT_EQ(typed.size(), 1U);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(typed[0], (TypedTarget{"com.microsoft.bmp", "image/bmp"}));
}

TEST(Targets, ForTypes) {
  EXPECT_EQ(targets_for_type("public.png"), std::vector<std::string>{"image/png"});
  // Text is offered under the legacy names as well as the UTF-8 ones, and the comparison fixes
  // their order too.
  EXPECT_EQ(targets_for_type("public.utf8-plain-text"),
            (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "COMPOUND_TEXT",
                                      "text/plain"}));
  // The reverse of the pass-through above: a type without a mapping is served under its own name.
  EXPECT_EQ(targets_for_type("application/x-thing"), std::vector<std::string>{"application/x-thing"});
  // An information target kept by an earlier version is not served again.
  for (const char* meta : {"LENGTH", "CLIENT_WINDOW", "USER", "TARGETS", "MULTIPLE"})
    EXPECT_TRUE(targets_for_type(meta).empty()) << meta;
}

}  // namespace
