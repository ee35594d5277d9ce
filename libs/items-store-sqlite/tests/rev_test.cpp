/*
 * Checks the text form of a revision, its ordering, and the clock that issues revisions for a
 * store. The parsing and ordering tests work on plain values, while the clock tests open a store
 * on a database file in a temporary directory. There next_rev issues and records a new revision,
 * observe takes in one made elsewhere, and current_text shows the revision the next one builds on.
 * That state lives in the database, and each call is given the time as an argument, so the results
 * don't depend on the machine's clock.
 */
#include "tessaron/items-store-sqlite/rev.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::ManualClock;
using testing::TempDir;

TEST(RevParse, AcceptsOnlyTheFixedWidthForm) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // The device may itself contain hyphens, so only the first two separate fields. Line breaks are
  // refused in it, including U+2028 and U+2029, the two three-byte sequences below. A plus sign
  // keeps the width at 13 but is not a digit.
  const Case cases[] = {
      {"1700000000000-000000-dev", true},
      {"0000000000000-999999-x", true},
      {"1700000000000-000000-a-b-c", true},
      {"1700000000000-000000-", false},         // empty device
      {"1700000000000-000000-de\nv", false},
      {"1700000000000-000000-de\rv", false},
      {"1700000000000-000000-a\xE2\x80\xA8", false},
      {"1700000000000-000000-a\xE2\x80\xA9", false},
      {"170000000000-000000-dev", false},       // 12 time digits
      {"17000000000000-000000-dev", false},     // 14 time digits
      {"1700000000000-00000-devx", false},      // 5 counter digits
      {"1700000000000_000000-dev", false},
      {"+700000000000-000000-dev", false},
      {"1700000000000-000000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Rev::parse(c.text).has_value(), c.ok) << c.text;
  const auto rev = Rev::parse("0000000000042-000007-dev-1");
  ASSERT_TRUE(rev);
  EXPECT_EQ(rev->ms, 42);
  EXPECT_EQ(rev->counter, 7);
  EXPECT_EQ(rev->device, "dev-1");
  EXPECT_EQ(rev->text(), "0000000000042-000007-dev-1");
}

// In the first two pairs the later fields point the other way, so only the right precedence
// passes. The last pair tells UTF-16 order from byte order: as UTF-8, 0xEF would sort below 0xF0.
TEST(RevCompare, MillisecondsThenCounterThenDeviceInUtf16Units) {
  const auto r = [](std::string_view t) { return *Rev::parse(t); };
  EXPECT_LT(r("0000000000001-999999-z"), r("0000000000002-000000-a"));
  EXPECT_LT(r("0000000000002-000000-z"), r("0000000000002-000001-a"));
  EXPECT_LT(r("0000000000002-000001-a"), r("0000000000002-000001-b"));
  EXPECT_LT(r("0000000000002-000001-a"), r("0000000000002-000001-ab"));
  EXPECT_EQ(r("0000000000002-000001-a"), r("0000000000002-000001-a"));
  // U+FF61 is one unit above the surrogate 0xD83D that starts U+1F600.
  EXPECT_GT(r("0000000000002-000001-\xEF\xBD\xA1"), r("0000000000002-000001-\xF0\x9F\x98\x80"));
}

constexpr std::int64_t kNow = 1'700'000'000'000;

class RevClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = SqliteItemStore::open(dir / "tessaron.db", testing::options(clock));
    ASSERT_TRUE(store) << store.error().text();
    store_.emplace(std::move(*store));
  }
  sql::Connection& db() { return store_->connection(); }
  const RevClock& rev_clock() { return store_->rev_clock(); }
  // Writes the revision text straight into the row, so a test can also plant one that does not
  // parse.
  void insert_item(std::string_view id, std::string_view rev) {
    auto stmt = db().prepare("INSERT INTO items (id, source, created_at, updated_at, rev) VALUES (?, 'clipboard', 0, 0, ?)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(id, rev));
    ASSERT_TRUE(stmt->run());
  }
  // A fatal assertion needs a void function, so a failure is recorded here and an empty string
  // returned, which then fails the caller's comparison too.
  std::string next(std::int64_t now) {
    auto rev = rev_clock().next_rev(db(), now);
    EXPECT_TRUE(rev) << rev.error().text();
    return rev.value_or("");
  }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file.
  TempDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::optional<SqliteItemStore> store_;
};

TEST_F(RevClockTest, BurstsAndClockSetBackKeepRising) {
  EXPECT_EQ(next(1'700'000'000'000), "1700000000000-000000-device-a");
  EXPECT_EQ(next(1'700'000'000'000), "1700000000000-000001-device-a");
  // A second earlier than the last revision: the stored millisecond stays and the counter goes on
  // from 1 to 2.
  EXPECT_EQ(next(1'699'999'999'000), "1700000000000-000002-device-a");
  EXPECT_EQ(next(1'700'000'000'001), "1700000000001-000000-device-a");
  EXPECT_EQ(*rev_clock().current_text(db()), "1700000000001-000000-device-a");
}

TEST_F(RevClockTest, TimeOutsideTheRangeFails) {
  EXPECT_EQ(next(9'999'999'999'999), "9999999999999-000000-device-a");
  // One below and one above what 13 digits can hold. The -1 is refused, not treated like a clock
  // set back.
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{10'000'000'000'000}}) {
    auto rev = rev_clock().next_rev(db(), bad);
    ASSERT_FALSE(rev);
    EXPECT_EQ(rev.error().kind(), StoreError::Kind::RevClockFailure);
    EXPECT_EQ(rev.error().text(), "rev clock: time must be unix milliseconds, got " + std::to_string(bad));
  }
}

TEST_F(RevClockTest, ObservedFutureRevisionIsContinuedWithOwnDevice) {
  // An hour ahead of this device's time: another device whose clock runs fast.
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("1700003600000-000004-other"), kNow));
  EXPECT_EQ(*rev_clock().current_text(db()), "1700003600000-000004-other");
  EXPECT_EQ(next(kNow), "1700003600000-000005-device-a");
}

TEST_F(RevClockTest, FullMillisecondCarriesIntoTheNext) {
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("1700003600000-999999-other"), kNow));
  EXPECT_EQ(next(kNow), "1700003600001-000000-device-a");
  EXPECT_EQ(next(kNow), "1700003600001-000001-device-a");
}

TEST_F(RevClockTest, LastMillisecondUsedUpFails) {
  // The observed time is passed as now too, because with kNow this revision would be too far ahead
  // to be adopted.
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("9999999999999-999999-other"), kMaxRevMs));
  auto rev = rev_clock().next_rev(db(), kMaxRevMs);
  ASSERT_FALSE(rev);
  EXPECT_EQ(rev.error().text(), "rev clock: more than 999999 revs in one millisecond");
  EXPECT_EQ(*rev_clock().current_text(db()), "9999999999999-999999-other");
}

TEST_F(RevClockTest, FollowsRevisionsUpToItsLeadAndNoFurther) {
  struct Case {
    std::int64_t ms;
    std::int64_t counter;
    bool adopted;
  };
  const Case cases[] = {
      {kNow + kMaxRevLeadMs, 999'999, true},
      {kNow + kMaxRevLeadMs + 1, 0, false},
      {kMaxRevMs, 999'999, false},  // no revision could follow it
      {kMaxRevMs, 0, false},
  };
  for (const Case& c : cases) {
    // Puts the clock back for each case, which observe could not do since it never moves
    // backwards.
    ASSERT_TRUE(rev_clock().store(db(), Rev{kNow, 7, "device-a"}));
    const Rev seen{c.ms, c.counter, "other"};
    // A revision too far ahead is not an error: observe succeeds and leaves the clock as it was.
    ASSERT_TRUE(rev_clock().observe(db(), seen, kNow));
    EXPECT_EQ(*rev_clock().current_text(db()), c.adopted ? seen.text() : "1700000000000-000007-device-a") << seen.text();
    // Holds for the adopted case as well, where the full counter carries into the next
    // millisecond.
    EXPECT_TRUE(rev_clock().next_rev(db(), kNow)) << seen.text();
  }
}

TEST_F(RevClockTest, ObserveOnlyMovesForward) {
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("1700000000000-000003-b"), kNow));
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("1700000000000-000003-b"), kNow));
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("1700000000000-000002-z"), kNow));
  EXPECT_EQ(*rev_clock().current_text(db()), "1700000000000-000003-b");
  // Same time and counter, so the greater device alone moves the clock.
  ASSERT_TRUE(rev_clock().observe(db(), *Rev::parse("1700000000000-000003-c"), kNow));
  EXPECT_EQ(*rev_clock().current_text(db()), "1700000000000-000003-c");
}

TEST_F(RevClockTest, WithoutClockRowFallsBackToNewestItem) {
  EXPECT_EQ(*rev_clock().current(db()), std::nullopt);
  insert_item("a", "1700000000005-000001-x");
  insert_item("b", "1700000000005-000003-x");
  insert_item("c", "1700000000001-000009-x");
  EXPECT_EQ(*rev_clock().current_text(db()), "1700000000005-000003-x");
  // The given time is 5 ms behind the newest item, so its counter is continued, from 3 to 4.
  EXPECT_EQ(next(1'700'000'000'000), "1700000000005-000004-device-a");
}

TEST_F(RevClockTest, UnreadableItemRevisionWithoutClockRowIsCorrupt) {
  insert_item("a", "17-1-x");
  auto current = rev_clock().current(db());
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error().text(), "corrupt store: a stored revision is not in the fixed-width form");
}

TEST_F(RevClockTest, NullStoredDeviceIsOwnDevice) {
  ASSERT_TRUE(db().exec("INSERT INTO rev_clock (id, last_ms, counter, device_id) VALUES (1, 7, 2, NULL)"));
  EXPECT_EQ(*rev_clock().current_text(db()), "0000000000007-000002-device-a");
}

TEST_F(RevClockTest, RolledBackTransactionRestoresTheClock) {
  EXPECT_EQ(next(1'000), "0000000001000-000000-device-a");
  {
    // Never committed, so leaving the block rolls it back along with the clock's step to 000001. A
    // revision taken in a transaction that rolls back can therefore be issued again.
    auto tx = sql::Transaction::immediate(db());
    ASSERT_TRUE(tx);
    EXPECT_EQ(next(1'000), "0000000001000-000001-device-a");
  }
  EXPECT_EQ(*rev_clock().current_text(db()), "0000000001000-000000-device-a");
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
