/*
 * Tests the rules for an item source, a record of version, basis and a path of nodes. The
 * from_value and read_text tests send JSON text into ItemSource and compare what is written back
 * or that it is refused; the validate_path and is_valid_icon tests build their input directly and
 * probe single limits. validate_path trims labels inside the vector it is handed, so paths are
 * built afresh per case, while validate leaves its object alone and returns a cleaned one.
 */
#include "tessaron/snapshot/item_source.hpp"

#include <gtest/gtest.h>

#include "tessaron/text/base64.hpp"

namespace tessaron::snapshot {
namespace {

json::Value parse(std::string_view text) { return *json::parse_strict(text); }

// A PNG header of the given size, as a data URL.
std::string png_icon(std::uint32_t width, std::uint32_t height, std::string_view tail = "AAAA") {
  // Signature, chunk length and type, the two sizes and six more bytes make 8 + 8 + 8 + 6 = 30,
  // which encode to exactly 40 base64 characters without '='. That is why a tail can be appended
  // and still continue the same run of base64.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the NUL bytes; from the bare literal the string would end at the
  // first of them and be empty.
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height}) {
    // PNG stores sizes big-endian, so the highest byte goes first: 64 becomes 00 00 00 40.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  bytes += std::string("\x08\x06\0\0\0\0", 6);  // 30 bytes: no padding inside
  return "data:image/png;base64," + text::base64_encode(bytes) + std::string(tail);
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::string node_json(std::string_view kind, std::string_view id) {
  return "{\"kind\":\"" + std::string(kind) + "\",\"id\":\"" + std::string(id) + "\"}";
}

TEST(FromValue, InputFormBecomesADeclaredSourceWithTrimmedLabels) {
  auto source = ItemSource::from_value(parse(R"({"path":[{"kind":"app","id":"  word  "}]})"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->to_json_text(), R"({"version":1,"basis":"declared","path":[{"kind":"app","id":"word"}]})");
}

TEST(FromValue, FullFormKeepsBasisAndWritesKeysInOrder) {
  const std::string icon = png_icon(64, 64);
  auto source = ItemSource::from_value(parse(
      R"({"path":[{"icon":")" + icon + R"(","name":"\u00a0Site\u3000","kind":"website","id":"x.com"}],"basis":"observed","version":1})"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->basis, ItemSourceBasis::Observed);
  EXPECT_EQ(source->to_json_text(), R"({"version":1,"basis":"observed","path":[{"kind":"website","id":"x.com","name":"Site","icon":")" +
                                        icon + R"("}]})");
}

TEST(FromValue, Refusals) {
  const std::string icon = png_icon(16, 16);
  // The version must be the integer 1 in this form: 1.0 is refused, and so is 256, which would
  // become 0 if cut to eight bits.
  const std::string refused[] = {
      R"({"path":[{"kind":"app","id":"a","icon":")" + icon + R"("}]})",  // icons only in the full form
      R"({"basis":"declared","path":[{"kind":"app","id":"a"}]})",       // full form without version
      R"({"version":null,"basis":"declared","path":[{"kind":"app","id":"a"}]})",
      R"({"version":2,"basis":"declared","path":[{"kind":"app","id":"a"}]})",
      R"({"version":1.0,"basis":"declared","path":[{"kind":"app","id":"a"}]})",
      R"({"version":-1,"basis":"declared","path":[{"kind":"app","id":"a"}]})",
      R"({"version":256,"basis":"declared","path":[{"kind":"app","id":"a"}]})",
      R"({"version":1,"basis":"Declared","path":[{"kind":"app","id":"a"}]})",
      R"({"version":1,"basis":"declared","path":[{"kind":"app","id":"a"}],"extra":1})",
      R"({"path":[{"kind":"app","id":"a"}],"extra":1})",
      R"({"path":[{"kind":"app","id":"a","colour":"red"}]})",
      R"({"path":[{"kind":"app","id":null}]})",
      R"({"path":[{"kind":"app"}]})",
      R"({"path":[{"kind":"app","id":"   "}]})",
      R"({"path":[{"id":"a"}]})",
      R"({"path":[]})",
      R"({"path":{}})",
      R"({})",
      R"([])",
      R"("app")",
  };
  for (const auto& text : refused) {
    auto source = ItemSource::from_value(parse(text));
    ASSERT_FALSE(source) << text;
    EXPECT_EQ(source.error(), "Invalid item source");
  }
  // The icon refused above in the short form passes in the full form, so the form decided and not
  // the image.
  EXPECT_TRUE(ItemSource::from_value(parse(R"({"version":1,"basis":"declared","path":[{"kind":"app","id":"a","icon":")" +
                                           icon + R"("}]})")));
}

TEST(ValidatePath, Kinds) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true}, {"app", true}, {"web.site-2_x", true}, {repeat("k", 64), true},
      {"App", false}, {"1app", false}, {"_app", false}, {"", false}, {repeat("k", 65), false},
      {"ap p", false}, {"caf\xC3\xA9", false},
  };
  for (const auto& [kind, ok] : cases) {
    std::vector<SourceNode> path{{kind, "id", std::nullopt, std::nullopt}};
    EXPECT_EQ(validate_path(path, true).has_value(), ok) << kind;
  }
}

TEST(ValidatePath, Labels) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // Length is counted in UTF-16 units, up to 256: an emoji takes two, so 128 of them fit although
  // they are 512 bytes long, and one more letter makes 257. The split literals keep the hex escape
  // from taking the b as a further digit.
  const std::pair<std::string, bool> cases[] = {
      {repeat("a", 256), true},
      {repeat("a", 257), false},
      {repeat(emoji, 128), true},
      {repeat(emoji, 128) + "a", false},
      {"a\tb", false},
      {"a\xC2\x85" "b", false},        // U+0085 inside
      {"a\xE2\x80\xA8" "b", false},    // U+2028 inside
      {"a\xC2\xA0" "b", true},         // U+00A0 inside
      {"\xC2\x85", false},             // not trimmed, and forbidden
      {"x\x7F", false},
  };
  for (const auto& [label, ok] : cases) {
    std::vector<SourceNode> path{{"app", std::nullopt, label, std::nullopt}};
    EXPECT_EQ(validate_path(path, true).has_value(), ok) << label;
  }
}

TEST(ValidatePath, NodeCountAndBudget) {
  auto nodes = [](std::size_t count, std::size_t id_units) {
    std::vector<SourceNode> path;
    for (std::size_t i = 0; i < count; ++i) path.push_back({"app", repeat("i", id_units), std::nullopt, std::nullopt});
    return path;
  };
  // Ids of 10 units stay far below the budget (17 * 13 = 221), so only the node count is tested
  // here.
  auto p16 = nodes(16, 10);
  EXPECT_TRUE(validate_path(p16, true));
  auto p17 = nodes(17, 10);
  EXPECT_FALSE(validate_path(p17, true));
  // 16 nodes of kind "app" (3 units) and ids of 253 units: 16 * 256 = 4096.
  auto full = nodes(16, 253);
  EXPECT_TRUE(validate_path(full, true));
  full.back().name = "n";
  EXPECT_FALSE(validate_path(full, true));
  // Trimmed labels count after trimming; icons never count.
  auto padded = nodes(16, 253);
  // With its six spaces the id has 259 units, over the 256 for one label and enough to break the
  // budget. It passes because both limits are measured on the trimmed 253.
  padded[0].id = "   " + *padded[0].id + "   ";
  padded[0].icon = png_icon(1, 1, repeat("A", 8000));
  EXPECT_TRUE(validate_path(padded, true));
  EXPECT_EQ(padded[0].id->size(), 253U);
}

TEST(ValidatePath, RefusalLeavesThePathUntouched) {
  // The first node needs trimming and the second has a bad kind. Trimming node by node would
  // change the first label before the second is refused, so changes must wait until the whole path
  // has passed.
  std::vector<SourceNode> path{{"app", "  a  ", std::nullopt, std::nullopt}, {"Bad", "b", std::nullopt, std::nullopt}};
  const auto before = path;
  EXPECT_FALSE(validate_path(path, true));
  EXPECT_EQ(path, before);
}

TEST(Icons, OnlySmallPngDataUrls) {
  const std::string ok64 = png_icon(64, 64);
  std::string upper = ok64;
  upper.replace(0, 10, "data:IMAGE");
  std::string line_break = ok64;
  line_break.insert(40, "\n");
  // Both sides must be 1 to 64 pixels. The cap of 16384 characters covers the whole URL: 22 of
  // prefix, 40 of header and 16322 of tail just fit. Two '=' at the end pass, three do not.
  const std::pair<std::string, bool> cases[] = {
      {ok64, true},
      {png_icon(1, 1), true},
      {png_icon(65, 64), false},
      {png_icon(64, 65), false},
      {png_icon(0, 1), false},
      {upper, false},
      {"data:image/jpeg;base64,iVBORw0KGgoAAAA", false},
      {png_icon(8, 8, "=="), true},
      {png_icon(8, 8, "A==="), false},
      {line_break, false},
      {png_icon(8, 8, "-_"), false},
      {png_icon(8, 8, repeat("A", 16384 - 22 - 40)), true},
      {png_icon(8, 8, repeat("A", 16384 - 22 - 40 + 1)), false},
      {"data:image/png;base64,iVBORw0KGgo", false},  // too short to hold a header
      {"data:image/png;base64,", false},
  };
  for (const auto& [icon, ok] : cases) EXPECT_EQ(is_valid_icon(icon), ok) << icon.substr(0, 60) << " size " << icon.size();
}

TEST(IsValid, RequiresCleanLabelsWithoutChangingThem) {
  ItemSource source{1, ItemSourceBasis::Observed, {{"app", " padded", std::nullopt, std::nullopt}}};
  EXPECT_FALSE(source.is_valid());
  // The trimmed label is in the returned object only; is_valid trims nothing and demands labels
  // that are already clean.
  auto validated = source.validate();
  ASSERT_TRUE(validated);
  EXPECT_EQ(validated->path[0].id, "padded");
  EXPECT_TRUE(validated->is_valid());
  EXPECT_EQ(source.path[0].id, " padded");
  source.version = 2;
  EXPECT_FALSE(source.validate());
}

TEST(ReadText, StoredTextRefusesRepeatedKeys) {
  EXPECT_TRUE(ItemSource::read_text(R"({"version":1,"basis":"declared","path":[)" + node_json("app", "a") + "]}"));
  EXPECT_FALSE(ItemSource::read_text(R"({"version":1,"version":1,"basis":"declared","path":[]})"));
  // The repeated key sits in a node of the path, so the ban reaches nested objects too.
  EXPECT_FALSE(ItemSource::read_text(R"({"version":1,"basis":"declared","path":[{"kind":"a","id":"x","id":"y"}]})"));
  EXPECT_FALSE(ItemSource::read_text("not json"));
}

}  // namespace
}  // namespace tessaron::snapshot
