/*
 * Pins down two functions over a snapshot view: rich_verdict, which says whether the view counts
 * as rich content, and native_subtype, which names the kind of rich content or answers nothing.
 * Each case builds a RichView from items through with_formats and view_of, then compares the
 * answer. An item can speak through its format names, its HTML, its plain text or its structure,
 * and a case sets just the fields it depends on. Marking the view as edited turns both answers
 * off, even for items that would otherwise decide.
 */
#include "tessaron/classify/rich.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaron::classify {
namespace {

snapshot::RichViewItem with_formats(std::initializer_list<snapshot::RichFormat> formats) {
  snapshot::RichViewItem item;
  item.formats = formats;
  return item;
}

// The items are copied out of the list, so a test may change an item and pass it again, as the
// late_tag case does.
snapshot::RichView view_of(std::initializer_list<snapshot::RichViewItem> items, bool edited = false) {
  return snapshot::RichView{std::vector<snapshot::RichViewItem>(items), edited};
}

TEST(RichVerdict, FormatNamesDecide) {
  struct Case {
    std::string_view type_name;
    bool unavailable;
    bool rich;
  };
  // Names are matched without regard to case, as "Application/PDF" shows. A plain-text, RTF or
  // HTML name is not enough by itself; HTML has to prove itself through its markup, which the next
  // test covers.
  const Case cases[] = {
      {"com.microsoft.word.doc", false, true},
      {"org.openxmlformats.wordprocessingml.document", false, true},
      {"application/vnd.excalidraw.clipboard+json", false, true},
      {"com.figma.clipboard", false, true},
      {"com.adobe.pdf", false, true},
      {"Application/PDF", false, true},
      {"application/vnd.oasis.opendocument.text", false, true},
      {"com.microsoft.word.doc", true, false},  // unavailable formats do not count
      {"public.utf8-plain-text", false, false},
      {"public.text", false, false},
      {"NSStringPboardType", false, false},
      {"public.png", false, false},
      {"image/pdf", false, false},  // an image name is skipped even when it says pdf
      {"public.utf16-external-plain-text", false, false},
      {"public.rtf", false, false},
      {"text/html", false, false},
  };
  for (const auto& c : cases) {
    // The view holds one item with one format and neither HTML nor a structure, so the name and
    // its unavailable flag alone decide.
    EXPECT_EQ(rich_verdict(view_of({with_formats({{std::string(c.type_name), c.unavailable}})})), c.rich)
        << c.type_name;
  }
}

TEST(RichVerdict, HtmlStructureAndEditedText) {
  snapshot::RichViewItem html;
  // No format name is set here: the markup alone makes the view rich, and the upper-case tag still
  // matches.
  html.html = "<p>Hello <STRONG>world</STRONG></p>";
  EXPECT_TRUE(rich_verdict(view_of({html})));

  snapshot::RichViewItem plain_html;
  // Paragraphs, spans and abbreviations do not count, so the mere presence of tags is not enough.
  plain_html.html = "<p>Hello <span>world</span></p><abbr>x</abbr>";
  EXPECT_FALSE(rich_verdict(view_of({plain_html})));

  snapshot::RichViewItem late_tag;
  // The padding fills the whole scanned head, so the tag starts at the first unit outside it.
  late_tag.html = std::string(html_head_units, ' ') + "<b>x</b>";
  EXPECT_FALSE(rich_verdict(view_of({late_tag})));  // past the first 65,536 units
  // Three units fewer leave room for exactly "<b>" at the end of the head. The opening tag is
  // enough, as "x</b>" already lies outside.
  late_tag.html = std::string(html_head_units - 3, ' ') + "<b>x</b>";
  EXPECT_TRUE(rich_verdict(view_of({late_tag})));

  snapshot::RichViewItem table;
  table.structure = snapshot::RichViewStructure::Table;
  // The first item has nothing to say, so this also shows that one rich item anywhere in the view
  // is enough.
  EXPECT_TRUE(rich_verdict(view_of({with_formats({}), table})));

  // Either item would make an unedited view rich. A view without items, checked next, is not rich
  // either.
  EXPECT_FALSE(rich_verdict(view_of({html, table}, /*edited=*/true)));
  EXPECT_FALSE(rich_verdict(view_of({})));
}

TEST(NativeSubtype, FirstMatchingRulePerItem) {
  struct Case {
    std::string_view type_name;
    std::optional<std::string> html;
    std::optional<std::string_view> expected;
  };
  // The HTML rows need two things together: an HTML format name and markup that counts.
  // "public.rtf" with bold markup lacks the first, and "text/html" with a bare div, or with no
  // HTML at all, lacks the second.
  const Case cases[] = {
      {"application/vnd.excalidraw.clipboard+json", {}, "excalidraw"},
      {"EXCALIDRAW", {}, "excalidraw"},
      {"excalidraw/clipboard", {}, "excalidraw"},
      {"excalidraw-api/clipboard", {}, "excalidraw"},
      {"x-excalidraw", {}, std::nullopt},  // only the exact names
      {"com.figma.clipboard", {}, "figma"},
      {"com.microsoft.Word.Doc", {}, "office-word"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", {}, "office-word"},
      {"com.microsoft.excel.xls", {}, "office-excel"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {}, "office-excel"},
      {"text/html", std::string("<ul><li>x</li></ul>"), "html"},
      {"public.html", std::string("<img src=x>"), "html"},
      {"text/html", std::string("<div>x</div>"), std::nullopt},
      {"text/html", std::nullopt, std::nullopt},
      {"public.rtf", std::string("<b>x</b>"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto item = with_formats({{std::string(c.type_name), false}});
    item.html = c.html;
    const auto got = native_subtype(view_of({item}));
    // The expected view is copied into an owning string because a string_view does not convert to
    // std::string implicitly, and both sides should be the same optional type.
    EXPECT_EQ(got, c.expected ? std::optional<std::string>(std::string(*c.expected)) : std::nullopt) << c.type_name;
  }
}

TEST(NativeSubtype, StructuresAndOrder) {
  snapshot::RichViewItem scene;
  // A structure yields a sub-type without any format name.
  scene.structure = snapshot::RichViewStructure::Excalidraw;
  EXPECT_EQ(native_subtype(view_of({scene})), "excalidraw");

  snapshot::RichViewItem tsv;
  tsv.structure = snapshot::RichViewStructure::Table;
  // The tab is what makes a Table structure a "tsv-table": the no_tab copy below keeps the
  // structure and gets no sub-type.
  tsv.plain_text = "a\tb\n1\t2";
  EXPECT_EQ(native_subtype(view_of({tsv})), "tsv-table");

  snapshot::RichViewItem no_tab = tsv;
  no_tab.plain_text = "a b";
  EXPECT_EQ(native_subtype(view_of({no_tab})), std::nullopt);

  // This copy still has the tab and the Table structure that gave "tsv-table" above, so the answer
  // "html" shows that HTML is ranked before them.
  snapshot::RichViewItem html_table = tsv;
  html_table.html = "<table><tr><td>a</td></tr></table>";
  html_table.formats = {{"text/html", false}};
  EXPECT_EQ(native_subtype(view_of({html_table})), "html");

  // The first item that yields a sub-type decides; unavailable formats are skipped.
  auto word = with_formats({{"com.microsoft.excel.xls", true}, {"com.microsoft.word.doc", false}});
  auto figma = with_formats({{"com.figma.clipboard", false}});
  // The plain-text item yields nothing and is passed over, the Excel name in word is unavailable,
  // so its Word name answers, and figma comes too late.
  EXPECT_EQ(native_subtype(view_of({with_formats({{"public.utf8-plain-text", false}}), word, figma})),
            "office-word");

  EXPECT_EQ(native_subtype(view_of({scene}, /*edited=*/true)), std::nullopt);
}

}  // namespace
}  // namespace tessaron::classify
