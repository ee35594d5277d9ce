#include "tessaron/json/json.hpp"

#include <gtest/gtest.h>

namespace tessaron::json {
namespace {

TEST(ParseStrict, RefusesAKeyGivenTwiceAtAnyDepth) {
  const std::string_view refused[] = {
      R"({"a":1,"a":2})",
      R"({"x":{"b":true,"b":true}})",
      R"([{"k":1},{"k":1,"k":1}])",
  };
  for (auto text : refused) {
    auto v = parse_strict(text);
    ASSERT_FALSE(v) << text;
    EXPECT_NE(v.error().find("duplicate key"), std::string::npos) << v.error();
  }
  auto same_key_in_siblings = parse_strict(R"([{"k":1},{"k":2}])");
  ASSERT_TRUE(same_key_in_siblings);
  EXPECT_EQ(dump(*same_key_in_siblings), R"([{"k":1},{"k":2}])");
}

TEST(ParseStrict, RefusesBrokenText) {
  for (std::string_view text : {"", "{", "{\"a\":}", "[1,]", "nul", "{} x", "\"\\x\""}) {
    EXPECT_FALSE(parse_strict(text)) << text;
  }
}

TEST(Numbers, IntegersAreTheOnesWrittenWithoutFractionOrExponent) {
  struct Case {
    std::string_view text;
    bool integer;
    std::optional<std::uint64_t> u64;
  };
  const Case cases[] = {
      {"5", true, 5},
      {"0", true, 0},
      {"-5", true, std::nullopt},
      {"5.0", false, std::nullopt},
      {"5e0", false, std::nullopt},
      {"18446744073709551615", true, 18446744073709551615ULL},
      {"18446744073709551616", false, std::nullopt},  // past 64 bits: a plain number
      {"1e300", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(is_integer(*v), c.integer) << c.text;
    EXPECT_EQ(as_u64(*v), c.u64) << c.text;
  }
  EXPECT_EQ(as_i64(*parse_strict("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(as_i64(*parse_strict("9223372036854775808")), std::nullopt);
}

TEST(Dump, FreeValuesSortKeysByteWiseAndStayCompact) {
  auto v = parse_strict(R"({"version":1, "items":[{"b":"\u00e9","a":"\n\"/"}], "Z":null, "\u00e9":0})");
  ASSERT_TRUE(v);
  EXPECT_EQ(dump(*v), "{\"Z\":null,\"items\":[{\"a\":\"\\n\\\"/\",\"b\":\"\xC3\xA9\"}],\"version\":1,\"\xC3\xA9\":0}");
  Ordered record;
  record["z"] = 1;
  record["a"] = *v;
  EXPECT_EQ(dump(record).substr(0, 16), "{\"z\":1,\"a\":{\"Z\":");
}

}  // namespace
}  // namespace tessaron::json
