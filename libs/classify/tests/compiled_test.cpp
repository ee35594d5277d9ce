/*
 * Checks the table of compiled patterns: a bad entry ends the process with a message naming the
 * pattern, and repeated calls return the same table.
 */
#include "tessaron/classify/compiled.hpp"

#include <gtest/gtest.h>

namespace tessaron::classify {
namespace {

TEST(CompiledTableDeathTest, ABrokenEntryStopsTheProcessNamingThePattern) {
  // The expected message is itself a regular expression, so the parenthesis of the pattern is
  // escaped in it.
  EXPECT_DEATH(compile_pattern(PatternSource{"a(b", ""}), "classifier pattern `a\\(b` does not compile: only non-capturing groups are supported");
}

TEST(CompiledTable, EveryEntryCompilesAndIsBuiltOnce) {
  const Patterns& first = patterns();
  EXPECT_EQ(first.regexes.size(), pattern_entry_count);
  EXPECT_EQ(&first, &patterns());
  EXPECT_TRUE(pattern_matches(PatternEntry::FenceOpen, u"```ts\n"));
  EXPECT_FALSE(pattern_matches(PatternEntry::FenceOpen, u"```ts x\n"));
}

}  // namespace
}  // namespace tessaron::classify
