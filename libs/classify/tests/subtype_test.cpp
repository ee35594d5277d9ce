/*
 * Checks store_accepts_subtype, which says whether a kind and a sub-type may be stored together,
 * against one table of pairs. The kind selects the rule: code takes open-ended names of a certain
 * shape, while text, image and rich_content take particular names. Leaving the sub-type out is
 * accepted with or without a kind.
 */
#include "subtype.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaron::classify {
namespace {

TEST(StoreSubtypeCheck, MirrorsTheStoreRule) {
  struct Case {
    std::optional<std::string_view> kind;
    std::optional<std::string_view> sub_type;
    bool accepted;
  };
  // These lengths sit on either side of the limit for a code sub-type. Both strings must outlive
  // the table, whose rows hold views into them.
  const std::string sixty_four(64, 'a');
  const std::string sixty_five(65, 'a');
  // A code sub-type starts with a letter or digit, so "1c" passes and ".net" fails; the signs in
  // "c#" or "x.y_z" may only follow. An empty sub-type is refused, unlike an absent one.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {"link", std::nullopt, true},
      {"code", "ts", true},
      {"code", "c#", true},
      {"code", "objective-c++", true},
      {"code", "1c", true},
      {"code", "x.y_z", true},
      {"code", sixty_four, true},
      {"code", sixty_five, false},
      {"code", "", false},
      {"code", ".net", false},
      {"code", "_x", false},
      {"code", "#x", false},
      {"code", "+x", false},
      {"code", "-x", false},
      {"code", "a b", false},
      {"code", "a/b", false},
      {"code", "caf\xC3\xA9", false},
      {"text", "markdown", true},
      {"text", "math", true},
      {"text", "Markdown", false},
      {"image", "screenshot", true},
      {"image", "png", false},
      {"link", "https", false},
      {"files", "x", false},
      {std::nullopt, "ts", false},
      {"rich_content", "html", true},
      {"rich_content", "tsv-table", true},
      {"rich_content", "office-word", true},
      {"rich_content", "office-excel", true},
      {"rich_content", "excalidraw", true},
      {"rich_content", "figma", true},
      {"rich_content", "rtf", true},
      {"rich_content", "plain-text", true},
      {"rich_content", "image", true},
      {"rich_content", "pdf", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_accepts_subtype(c.kind, c.sub_type), c.accepted)
        << c.kind.value_or("<none>") << " / " << c.sub_type.value_or("<none>");
  }
}

}  // namespace
}  // namespace tessaron::classify
