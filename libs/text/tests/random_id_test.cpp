/*
 * Ids of the default length are drawn repeatedly and checked for size, alphabet and repeats, then
 * one of a requested length.
 */
#include "tessaron/text/random_id.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tessaron::text {
namespace {

TEST(RandomId, UsesTheUrlSafeAlphabetAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = random_id();
    ASSERT_EQ(id.size(), kIdLength);
    EXPECT_EQ(id.find_first_not_of(kIdAlphabet), std::string::npos) << id;
    seen.insert(id);
  }
  // A repeated id would leave the set smaller.
  EXPECT_EQ(seen.size(), 50U);
  EXPECT_EQ(random_id(5).size(), 5U);
}

}  // namespace
}  // namespace tessaron::text
