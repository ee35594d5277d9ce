/*
 * Checks the conversion between milliseconds since 1970 in UTC and a fixed 24-character text, in
 * both directions, and the day count for a calendar date. Formatting must give some text for any
 * 64-bit value, while parsing takes only the exact form with years 0000 to 9999. Inside that range
 * the two must undo each other.
 */
#include "tessaron/items-store-sqlite/time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tessaron::items_store_sqlite::time {
namespace {

TEST(FormatIso, KnownInstants) {
  struct Case {
    std::int64_t ms;
    std::string_view text;
  };
  // Times before 1970 must round down to the earlier day: -1 is the last millisecond of 1969, not
  // a time on day 0. Outside years 0000 to 9999 the text still comes out, as "-001" or with five
  // digits, but such text does not parse.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1'709'251'199'999, "2024-02-29T23:59:59.999Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {-62'167'219'200'001, "-001-12-31T23:59:59.999Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
      {-86'400'000, "1969-12-31T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_iso(c.ms), c.text) << c.ms;
}

TEST(FormatIso, ExtremesDoNotOverflow) {
  // Only non-empty text is asked for; the point is that the date arithmetic copes with both ends
  // of the type.
  EXPECT_FALSE(format_iso(std::numeric_limits<std::int64_t>::max()).empty());
  EXPECT_FALSE(format_iso(std::numeric_limits<std::int64_t>::min()).empty());
}

TEST(ParseIso, AcceptsOnlyWhatFormatWrites) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"2024-02-29T23:59:59.999Z", 1'709'251'199'999},
      {"1970-01-01T00:00:00.000Z", 0},
      {"0000-01-01T00:00:00.000Z", -62'167'219'200'000},
      {"9999-12-31T23:59:59.999Z", 253'402'300'799'999},
      {"2024-02-30T00:00:00.000Z", std::nullopt},       // no such day
      {"2023-02-29T00:00:00.000Z", std::nullopt},       // not a leap year
      {"2024-04-31T00:00:00.000Z", std::nullopt},
      {"2024-01-01T24:00:00.000Z", std::nullopt},
      {"2024-01-01T23:60:00.000Z", std::nullopt},
      {"2024-01-01T23:59:60.000Z", std::nullopt},
      {"2024-00-01T00:00:00.000Z", std::nullopt},
      {"2024-13-01T00:00:00.000Z", std::nullopt},
      {"2024-01-00T00:00:00.000Z", std::nullopt},
      {"2024-01-32T00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.000+00:00", std::nullopt},  // wrong length
      {"2024-01-01t00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.000z", std::nullopt},
      {"2024-01-01T00:00:00Z", std::nullopt},
      {"+024-01-01T00:00:00.000Z", std::nullopt},       // no sign
      {"-001-12-31T23:59:59.999Z", std::nullopt},
      {"2024-1-01T00:00:00.000ZZ", std::nullopt},
      {"2024-01-01 00:00:00.000Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso(c.text), c.ms) << c.text;
}

TEST(ParseIso, RoundTripsAcrossTheRange) {
  const std::int64_t samples[] = {-62'167'219'200'000, -1'000'000'000'000'000 / 1000, -1, 0, 1,
                                  86'399'999, 1'700'000'000'123, 4'102'444'800'000, 253'402'300'799'999};
  for (std::int64_t ms : samples) {
    const std::string text = format_iso(ms);
    // The width is checked first, since parsing refuses any other length.
    ASSERT_EQ(text.size(), 24U) << ms;
    EXPECT_EQ(parse_iso(text), ms) << text;
  }
}

TEST(DaysFromCivil, InvertsTheCalendar) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
  // Year 0 counts as a real year. Times 86'400'000 this gives -62'167'219'200'000, the lowest
  // value that parses.
  EXPECT_EQ(days_from_civil(0, 1, 1), -719'528);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite::time
