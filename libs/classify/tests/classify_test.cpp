/*
 * Checks the type verdict for a copied item, mostly with tables that set a text beside the kind
 * and sub-type expected for it. Verdicts are turned into strings before they are compared, so a
 * failing row prints something like code/ts. The table rows go through an input that carries
 * nothing but text; other tests then add files, images and a rich view to see which source wins.
 * Two rules beneath the verdict, reading a fence's language and spotting definitive code in UTF-16
 * text, are also called directly. The last test runs the same path from several threads at once.
 */
#include "tessaron/classify/classify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tessaron/classify/plain.hpp"

namespace tessaron::classify {
namespace {

std::optional<TypeVerdict> none() { return std::nullopt; }
// Leaving out the second argument demands a verdict without a sub-type; it does not mean that any
// sub-type will do.
std::optional<TypeVerdict> is(std::string kind, std::optional<std::string> sub = std::nullopt) {
  return TypeVerdict{std::move(kind), std::move(sub)};
}

// The slash appears only with a sub-type, so "code" and "code/ts" stay different, and a missing
// verdict has a text of its own that no real kind is expected to produce.
std::string show(const std::optional<TypeVerdict>& v) {
  if (!v) return "<no verdict>";
  return v->kind + (v->sub_type ? "/" + *v->sub_type : "");
}

// Sets nothing but the text, so no file, image or rich view can decide before the text rules under
// test.
std::optional<TypeVerdict> of_text(std::string_view text) {
  ClassifyInput in;
  in.text = text;
  return determine_item_type(in);
}

TEST(DetermineItemType, TextTable) {
  // The prefix is 20 units long, so 2,028 letters bring the URL to exactly 2,048; the table
  // appends one more letter to cross the limit.
  const std::string long_url = "https://example.com/" + std::string(2048 - 20, 'a');
  // The opening {"a":" takes 6 units and the closing "} takes 2, hence the 8 subtracted: the
  // documents are 65,536 and 65,537 units long. Both are well-formed JSON, so only their length
  // can separate them.
  const std::string json_at_limit = "{\"a\":\"" + std::string(65'536 - 8, 'x') + "\"}";
  const std::string json_past_limit = "{\"a\":\"" + std::string(65'537 - 8, 'x') + "\"}";
  // 64 bytes is the longest sub-type the item store takes. One letter more must cost the sub-type
  // but not the "code" verdict.
  const std::string lang_64 = std::string(64, 'k');
  const std::string lang_65 = std::string(65, 'k');

  // The rows own their strings because several are concatenated on the spot; a view of such a
  // temporary would dangle once the table is built.
  struct Case {
    std::string name;
    std::string text;
    std::optional<TypeVerdict> expected;
  };
  // Accepted shapes stand beside near misses that differ in one detail. For the head limit of
  // markup, the closing tag ends at unit 16,377 (3 + 16,370 + 4) in the accepted row and starts at
  // 16,387 in the refused one. For fences, 65 letters only lose the sub-type, while 80 letters, 83
  // units with the backticks, lose the whole verdict.
  const std::vector<Case> cases = {
      // Fenced code.
      {"fence with language", "```ts\nconst a = 1;\n```", is("code", "ts")},
      {"fence without language", "```\nplain\n```", is("code")},
      {"fence, CRLF lines", "```py\r\nx = 1\r\n```", is("code", "py")},
      {"fence, trailing blanks after language", "```rust \t\nfn main() {}\n```", is("code", "rust")},
      {"fence, surrounding white space", "\n\n  ```go\nx\n```\n  ", is("code", "go")},
      {"fence, language keeps its case", "```TypeScript\nx\n```", is("code", "TypeScript")},
      {"fence, language with #+-._", "```c#+-._x\nx\n```", is("code", "c#+-._x")},
      {"fence, objective-c++", "```objective-c++\nx\n```", is("code", "objective-c++")},
      {"fence, two words on the opening line", "```ts extra\nx\n```", none()},
      {"fence, closing fence followed by text", "```ts\nx\n```\nmore", none()},
      {"fence, closing fence not on its own line", "```ts\nx```", none()},
      {"fence, empty body", "```\n```", is("code")},
      {"fence, opening line past 80 units", "```" + std::string(80, 'a') + "\nx\n```", none()},
      // A leading BOM is ECMAScript white space, so the block is code; it is not
      // Unicode white space, so the language is not read.
      {"fence after a BOM", "\xEF\xBB\xBF```ts\nx\n```", is("code")},
      // Languages the item store refuses as a sub-type keep the verdict but not the sub-type.
      {"fence, language of 64 characters", "```" + lang_64 + "\nx\n```", is("code", lang_64)},
      {"fence, language of 65 characters", "```" + lang_65 + "\nx\n```", is("code")},
      {"fence, language starting with a dot", "```.env\nA=1\n```", is("code")},
      {"fence, language starting with #", "```#x\nA=1\n```", is("code")},
      {"fence, language starting with _", "```_x\nA=1\n```", is("code")},
      {"fence, language starting with +", "```+\nA=1\n```", is("code")},
      {"fence, language starting with -", "```-diff\nA=1\n```", is("code")},
      {"fence, language starting with a digit", "```1c\nA=1\n```", is("code", "1c")},
      // JSON.
      {"JSON object", "{\"a\": 1}", is("code")},
      {"JSON object, padded", "  \n{\"a\": [1, {\"b\": null}]}\n", is("code")},
      {"JSON array of objects", "[{\"a\": 1}, {\"b\": 2}]", is("code")},
      {"JSON array of one empty object", "[{}]", is("code")},
      {"JSON empty object", "{}", none()},
      {"JSON empty array", "[]", none()},
      {"JSON array of numbers", "[1, 2, 3]", none()},
      {"JSON trailing comma", "{\"a\": 1,}", none()},
      {"JSON single quotes", "{'a': 1}", none()},
      {"JSON control character in a string", "{\"a\": \"x\ty\"}", none()},
      {"JSON at the length limit", json_at_limit, is("code")},
      {"JSON past the length limit", json_past_limit, none()},
      // Markup.
      {"markup with a closing tag", "<div class=\"a\">Hi</div>", is("code")},
      {"markup self-closing", "<br/>", is("code")},
      {"markup, doctype", "<!DOCTYPE html>\n<html></html>", is("code")},
      {"markup, xml declaration", "<?xml version=\"1.0\"?>\n<a/>", is("code")},
      {"markup, namespaced tags", "<svg:rect x=\"1\"></svg:rect>", is("code")},
      {"markup without a closing tag", "<b>bold text", none()},
      {"text that does not open with a tag", "a <b>x</b>", none()},
      {"markup, closing tag past the head", "<p>" + std::string(16'384, 'x') + "</p>", none()},
      {"markup, closing tag inside the head", "<p>" + std::string(16'370, 'x') + "</p>", is("code")},
      {"less-than in prose", "<3 you", none()},
      // Links.
      {"https URL", "https://example.com/path?q=1", is("link")},
      {"https URL surrounded by blanks", "  \n https://example.com \n", is("link")},
      {"https URL after a BOM", "\xEF\xBB\xBFhttps://example.com", is("link")},
      {"https URL with a space inside", "https://example.com/a b", none()},
      {"scheme and colon without slashes", "https:example.com", none()},
      {"file URL", "file:///Users/me/notes.txt", none()},
      {"ftp URL", "ftp://ftp.example.com/pub/file", is("link")},
      {"mailto", "mailto:someone@example.com", is("link")},
      {"tel", "tel:+1-555-123-4567", is("link")},
      {"sms", "sms:+15551234567", is("link")},
      {"tel too short", "tel:12", none()},
      {"two URLs", "https://a.example https://b.example", none()},
      {"URL at the length limit", long_url, is("link")},
      {"URL past the length limit", long_url + "a", none()},
      {"URL past the limit only before trimming", "  " + long_url + "  ", is("link")},
      {"bare domain", "example.com", none()},
      // No verdict.
      {"prose", "The quick brown fox jumps over the lazy dog.", none()},
      {"prose with code words", "call foo() then return {x}", none()},
      {"empty text", "", none()},
      {"white space only", " \t\n\r\xC2\xA0\xE2\x80\xA8\xEF\xBB\xBF", none()},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the name tells
  // them apart, as some texts are thousands of units long.
  for (const auto& c : cases) EXPECT_EQ(show(of_text(c.text)), show(c.expected)) << c.name;
}

// Every input here also holds a text that would earn a verdict by itself, so a change in the order
// of the checks shows up as "link" or "code" instead of the expected kind.
TEST(DetermineItemType, FilesAndImagesComeBeforeText) {
  ClassifyInput files;
  files.file_count = 1;
  files.text = "https://example.com";
  files.image = "asset:abc";
  EXPECT_EQ(show(determine_item_type(files)), "files");

  ClassifyInput image;
  image.image = "asset:abc";
  image.text = "```ts\nx\n```";
  EXPECT_EQ(show(determine_item_type(image)), "image");

  ClassifyInput empty_image;
  empty_image.image = "";
  empty_image.text = "https://example.com";
  EXPECT_EQ(show(determine_item_type(empty_image)), "link");

  // With nothing set at all the answer is no verdict, not some default kind.
  EXPECT_EQ(show(determine_item_type(ClassifyInput{})), show(none()));
}

// The text stays a URL throughout while the view is swapped, so "link" can only mean that the view
// gave no verdict and the text was asked after all.
TEST(DetermineItemType, RichView) {
  snapshot::RichViewItem word;
  word.formats = {{"com.microsoft.word.doc", false}, {"public.utf8-plain-text", false}};
  snapshot::RichView view{{word}, false};

  ClassifyInput in;
  in.text = "https://example.com";
  // The input holds only a pointer to the view, so each view is a local that outlives the calls
  // using it.
  in.rich_view = &view;
  EXPECT_EQ(show(determine_item_type(in)), "rich_content/office-word");

  snapshot::RichViewItem pdf;
  pdf.formats = {{"com.adobe.pdf", false}};
  snapshot::RichView pdf_view{{pdf}, false};
  in.rich_view = &pdf_view;
  EXPECT_EQ(show(determine_item_type(in)), "rich_content");  // rich, but no native sub-type

  // An edited snapshot is never rich content, but its images still count.
  snapshot::RichViewItem with_image = word;
  // Only this copy of the item reports an image. It is placed second in the view below, so the
  // count must be taken over the items and not from the first one alone.
  with_image.image_count = 1;
  snapshot::RichView edited{{word, with_image}, true};
  in.rich_view = &edited;
  EXPECT_EQ(show(determine_item_type(in)), "image");

  snapshot::RichView edited_no_image{{word}, true};
  in.rich_view = &edited_no_image;
  EXPECT_EQ(show(determine_item_type(in)), "link");  // falls through to the text
}

// Calls the language reader itself, because a verdict cannot show why a sub-type is missing: the
// fence may name no language, or the item store may refuse the name. The rows also pin the closing
// line, where trailing blanks are fine but a fourth backtick is not.
TEST(FenceLanguage, ReadsTheOpeningLine) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> language;
  };
  const Case cases[] = {
      {"```ts\nx\n```", "ts"},
      {"```ts\r\nx\r\n```", "ts"},
      {"```ts \t\r\nx\n```", "ts"},
      {"\xC2\x85```sh\nx\n```\xC2\x85", "sh"},       // U+0085 is Unicode white space
      {"\xE3\x80\x80```sh\nx\n```", "sh"},           // so is U+3000
      {"\xEF\xBB\xBF```sh\nx\n```", std::nullopt},   // U+FEFF is not
      {"```\nx\n```", std::nullopt},
      {"``` \nx\n```", std::nullopt},
      {"```a b\nx\n```", std::nullopt},
      {"```caf\xC3\xA9\nx\n```", std::nullopt},
      {"```ts\nx\n``` ", "ts"},
      {"```ts\nx\n````", std::nullopt},
      {"```ts\nx", std::nullopt},
      {"```ts```", std::nullopt},
      {"", std::nullopt},
      {"\xFF```ts\nx\n```", std::nullopt},  // invalid UTF-8 is no white space
  };
  for (const auto& c : cases) {
    const auto got = fence_language(c.text);
    // Keeping the result in a named local leaves the view taken of it valid during the comparison.
    // With optionals on both sides, no language equals only no language, never an empty one.
    EXPECT_EQ(got ? std::optional<std::string_view>(*got) : std::nullopt, c.language) << c.text;
  }
}

// These rules take UTF-16 units and trim ECMAScript white space themselves: U+2028, U+FEFF and
// U+3000 around the object do not stop it from being code. Anything short of a definite shape is
// left undecided, empty text included.
TEST(PlainRules, OnlyDefinitiveShapesAreCode) {
  EXPECT_EQ(classify_definitive_plain_text(u"```\nx\n```"), PlainVerdict::Code);
  EXPECT_EQ(classify_definitive_plain_text(u"\u2028\uFEFF{\"a\":1}\u3000"), PlainVerdict::Code);
  EXPECT_EQ(classify_definitive_plain_text(u"hello world"), PlainVerdict::Undecided);
  EXPECT_EQ(classify_definitive_plain_text(u""), PlainVerdict::Undecided);
}

TEST(DetermineItemType, ConcurrentFirstUseIsSafe) {
  // The pattern table is built on first use; several threads race for it here.
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them.
  std::vector<std::string> results(8);
  for (std::size_t t = 0; t < results.size(); ++t) {
    // The index is captured by value because the loop goes on changing it; the vector is captured
    // by reference so the result reaches the checks below.
    threads.emplace_back([&results, t] { results[t] = show(of_text("<a href=\"x\">y</a>")); });
  }
  // All threads are joined before any result is read; the joins make their writes visible here.
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "code");
}

}  // namespace
}  // namespace tessaron::classify
