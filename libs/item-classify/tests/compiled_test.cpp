/*
 * Checks that a pattern which cannot be compiled ends the process with a message naming it, and
 * that the shared table is built once.
 */
#include "tessaron/item-classify/compiled.hpp"

#include <gtest/gtest.h>

namespace tessaron::item_classify::compiled {
namespace {

TEST(CompiledTableDeathTest, ABrokenEntryStopsTheProcessNamingThePattern) {
  EXPECT_DEATH(compile(Source{"a(b", ""}), "classifier pattern `a\\(b` does not compile: only non-capturing groups are supported");
}

TEST(CompiledTable, EveryEntryCompilesAndIsBuiltOnce) {
  const Patterns& first = patterns();
  EXPECT_EQ(first.regexes.size(), entry_count);
  // Equal addresses show that both calls return the same table.
  EXPECT_EQ(&first, &patterns());
  EXPECT_TRUE(matches(Entry::FenceOpen, u"```ts\n"));
  EXPECT_FALSE(matches(Entry::FenceOpen, u"```ts x\n"));
}

}  // namespace
}  // namespace tessaron::item_classify::compiled
