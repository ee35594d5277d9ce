// Texts cut short for error messages: whole when short enough, else cut on
// a whole UTF-8 sequence and marked with an ellipsis.
#include "tessaron/text/debug_quoted.hpp"

#include <gtest/gtest.h>

namespace tessaron::text {
namespace {

TEST(Excerpt, CutsOnAWholeSequence) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"ab\u00e9", 3, "ab\u2026"},            // é is two bytes: the cut falls inside it
      {"ab\u00e9", 4, "ab\u00e9"},
      {"\U0001F600x", 3, "\u2026"},           // a four-byte sequence cut inside
      {"a\U0001F600x", 5, "a\U0001F600\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.text, c.max), c.expected) << c.text << " at " << c.max;
}

}  // namespace
}  // namespace tessaron::text
