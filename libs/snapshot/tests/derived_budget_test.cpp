#include <gtest/gtest.h>

#include "tessaron/snapshot/derived_budget.hpp"

namespace snapshot = tessaron::snapshot;
namespace json = tessaron::json;

TEST(DerivedText, CutsAtCharacterBoundaries) {
  struct Case {
    std::uint64_t used;
    std::string text;
    std::optional<std::string> kept;
    std::uint64_t used_after;
  } cases[] = {
      {0, "hello", "hello", 5},
      {524'288 - 10, "abcdefghij\xC3\xA9", "abcdefghij", 524'288},  // 11th byte starts a 2-byte character
      {524'288 - 1, "\xC3\xA9z", std::nullopt, 524'288 - 1},
      {524'288, "x", std::nullopt, 524'288},
      {600'000, "x", std::nullopt, 600'000},
      {524'288, "", "", 524'288},
  };
  for (const auto& c : cases) {
    std::uint64_t used = c.used;
    EXPECT_EQ(snapshot::derived_text(used, c.text), c.kept) << c.used;
    EXPECT_EQ(used, c.used_after) << c.used;
  }
}

namespace {

// A scene structure whose written JSON is about `bytes` long.
snapshot::ClipboardStructure scene_of(std::size_t bytes) {
  snapshot::ClipboardStructure s{snapshot::ClipboardStructure::Kind::excalidraw, {}, {}};
  json::Value element = {{"id", "e"}, {"type", "text"}, {"text", std::string(bytes, 'w')}};
  s.elements.push_back(element);
  return s;
}

// The store's rule: text, HTML and structure of all items together.
std::uint64_t store_count(const std::vector<snapshot::RichClipboardItem>& items) {
  std::uint64_t total = 0;
  for (const auto& item : items) total += snapshot::derived_size(item);
  return total;
}

}  // namespace

TEST(DerivedContent, LargeDrawingCopyStaysWithinWhatTheStoreAccepts) {
  // A drawing copy: the handler derives the scene's JSON as text and its
  // elements as structure, both about 300 KB.
  snapshot::DerivedFields derived;
  derived.text = std::string(300'000, 't');
  derived.structure = scene_of(300'000);
  std::uint64_t used = 0;
  const auto item = snapshot::item_from_derived({}, std::move(derived), used);
  EXPECT_EQ(item.text->size(), 300'000U);
  EXPECT_FALSE(item.structure);  // it would have taken the capture past the limit
  EXPECT_EQ(used, store_count({item}));
  EXPECT_LE(store_count({item}), snapshot::kMaxDerivedBytes);
}

TEST(DerivedContent, StructureCountsAcrossItems) {
  std::uint64_t used = 0;
  std::vector<snapshot::RichClipboardItem> items;
  for (int i = 0; i < 3; ++i) {
    snapshot::DerivedFields derived;
    derived.html = "<p>" + std::string(100'000, 'h') + "</p>";
    derived.structure = scene_of(60'000);
    items.push_back(snapshot::item_from_derived({}, std::move(derived), used));
  }
  // Item one and two keep all; item three's HTML is cut and its structure
  // no longer fits.
  EXPECT_TRUE(items[0].structure);
  EXPECT_TRUE(items[1].structure);
  EXPECT_FALSE(items[2].structure);
  EXPECT_EQ(used, store_count(items));
  EXPECT_EQ(used, snapshot::kMaxDerivedBytes);
  // Text came from the HTML without markup.
  EXPECT_EQ(items[0].text, std::string(100'000, 'h'));
}
