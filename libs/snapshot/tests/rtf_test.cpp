/*
 * Feeds small RTF texts to the converter and compares the HTML body it returns, or the lack of one
 * when the input is not RTF. One table covers styling, character decoding, skipped groups and
 * broken input; a second test covers rtf_as_html, which also takes a flag for RTFD.
 */
#include <gtest/gtest.h>

#include "tessaron/snapshot/rtf.hpp"

namespace snapshot = tessaron::snapshot;

namespace {

// The body of the converted document.
std::string body_of(std::string_view rtf) {
  // The marker tells a refusal from an empty body. The 7 is the length of the opening body tag and
  // its line break, so the newline after the last paragraph stays in the result.
  auto html = snapshot::rtf_to_html(rtf);
  if (!html) return "<none>";
  const auto begin = html->find("<body>\n");
  const auto end = html->find("</body>");
  return html->substr(begin + 7, end - begin - 7);
}

}  // namespace

TEST(RtfReader, TextAndStyling) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string body;
  } cases[] = {
      {"plain paragraphs",
       R"({\rtf1\ansi\ansicpg1252{\fonttbl\f0\fswiss Helvetica;}\f0\fs24 Hello\par World})",
       "<p>Hello</p>\n<p>World</p>\n"},
      {"bold italic underline",
       R"({\rtf1 a \b bold\b0  \i it\i0  \ul un\ulnone  {\b\i both} \plain end})",
       "<p>a <b>bold</b> <i>it</i> <u>un</u> <b><i>both</i></b> end</p>\n"},
      {"color table",
       R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue255;}\cf1 red \cf2 blue\cf0  plain})",
       "<p><span style=\"color:#ff0000\">red </span><span style=\"color:#0080ff\">blue</span> plain</p>\n"},
      {"unicode with fallback",
       R"({\rtf1\uc1 caf\u233e \u8212? \uc0\u8364 !})",
       "<p>caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC!</p>\n"},
      {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", "<p>\xF0\x9F\x98\x80</p>\n"},
      {"code page escapes", R"({\rtf1 \'93q\'94 \'e9\'80})", "<p>\xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9\xE2\x82\xAC</p>\n"},
      {"escaped characters and html", R"({\rtf1 \{a\} \\ <b>&"})", "<p>{a} \\ &lt;b&gt;&amp;&quot;</p>\n"},
      {"line and empty paragraph", R"({\rtf1 one\line two\par\par three})", "<p>one<br>two</p>\n<p><br></p>\n<p>three</p>\n"},
      {"ignorable destinations",
       R"({\rtf1{\*\generator Writer;}{\info{\title T}}{\stylesheet{\s0 Normal;}}{\pict\pngblip 89504e47}visible})",
       "<p>visible</p>\n"},
      {"field keeps its result",
       R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}}})", "<p>link</p>\n"},
      {"unbalanced end", R"({\rtf1 open {\b bold)", "<p>open <b>bold</b></p>\n"},
      {"binary data skipped", std::string("{\\rtf1 a\\bin3 }}}b}"), "<p>ab</p>\n"},
      {"not rtf", "plain text", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.rtf), c.body) << c.name;
}

TEST(RtfReader, LayerAnswersNoneForRtfd) {
  // The same text is given with both flags, so the flag alone decides.
  EXPECT_TRUE(snapshot::rtf_as_html(R"({\rtf1 x})", false));
  EXPECT_FALSE(snapshot::rtf_as_html(R"({\rtf1 x})", true));
  EXPECT_FALSE(snapshot::rtf_as_html("garbage", false));
  // Deep nesting is walked without recursion.
  EXPECT_TRUE(snapshot::rtf_as_html("{\\rtf1 " + std::string(200'000, '{') + "x", false));
}
