// Reading semantic versions and their precedence.
#include <gtest/gtest.h>

#include "tessaron/updater/version.hpp"

namespace {

using tessaron::updater::parse_version;

// Numbers compare by value, so 0.0.9 is below 0.0.10. A pre-release is below its release, a
// numeric identifier below an alphabetic one, and a list of identifiers below a longer one that
// begins with it.
TEST(Version, OrdersByPrecedence) {
  // Each pair: the first is below the second.
  const std::pair<const char*, const char*> below[] = {
      {"0.0.27", "0.0.28"},    {"0.0.28", "0.1.0"},         {"0.9.9", "1.0.0"},        {"0.0.9", "0.0.10"},
      {"1.0.0-rc.1", "1.0.0"}, {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-beta"},
      {"1.0.0-2", "1.0.0-10"}, {"1.0.0-9", "1.0.0-a"},      {"2.0.0", "10.0.0"},
  };
  for (const auto& [low, high] : below) {
    EXPECT_LT(*parse_version(low), *parse_version(high)) << low << " < " << high;
    EXPECT_GT(*parse_version(high), *parse_version(low)) << high << " > " << low;
  }
  // What follows the plus sign takes no part in the comparison.
  EXPECT_EQ(*parse_version("1.2.3+build.5"), *parse_version("1.2.3"));
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // Leading zeros are refused in pre-release numbers too, and the twenty nines do not fit in 64
  // bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                           "1.2.3-a..b", " 1.2.3", "1.2.x", "99999999999999999999.0.0"}) {
    auto parsed = parse_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "\"" + std::string(text) + "\" is not a semantic version");
  }
}

}  // namespace
