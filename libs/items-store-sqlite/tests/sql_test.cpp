#include "tessaron/items-store-sqlite/sql.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tessaron/test-support/sqlite_log.hpp"
#include "test_support.hpp"

namespace tessaron::items_store_sqlite::sql {
namespace {

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir / "t.db");
    ASSERT_TRUE(c);
    db = std::move(*c);
    ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  }
  std::int64_t count() { return *db.query_int("SELECT count(*) FROM t"); }

  testing::TempDir dir;
  Connection db;
};

TEST_F(SqlTest, KeptStatementsComeBackResetAndAreNeverShared) {
  ASSERT_TRUE(db.exec("INSERT INTO t (k, v) VALUES ('a', 1), ('b', 2), ('c', 3)"));
  const std::string select = "SELECT k FROM t WHERE v >= ? ORDER BY k";
  {
    auto first = db.prepare(select);
    ASSERT_TRUE(first && first->bind(1, 2));
    ASSERT_TRUE(*first->step());
    EXPECT_EQ(first->column_text(0), "b");
    // The same text while the first is in use: a statement of its own.
    auto second = db.prepare(select);
    ASSERT_TRUE(second && second->bind(1, 1));
    ASSERT_TRUE(*second->step());
    EXPECT_EQ(second->column_text(0), "a");
    ASSERT_TRUE(*first->step());
    EXPECT_EQ(first->column_text(0), "c");
  }
  // Handed back: from its first row again, its value cleared (NULL matches
  // nothing).
  auto again = db.prepare(select);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again->step());
  ASSERT_TRUE(again->reset());
  ASSERT_TRUE(again->bind(1, 3));
  ASSERT_TRUE(*again->step());
  EXPECT_EQ(again->column_text(0), "c");
}

TEST_F(SqlTest, ManyTextsPassThroughTheKeptStatements) {
  // More texts than are kept: the oldest give way, every one still answers.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(*db.query_int("SELECT " + std::to_string(i)), i);
    }
  }
  // A released read holds no lock: another connection writes at once.
  {
    auto reading = db.prepare("SELECT k FROM t");
    ASSERT_TRUE(reading);
    (void)reading->step();
  }
  ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL"));
  auto other = Connection::open(dir / "t.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("INSERT INTO t (k, v) VALUES ('z', 9); PRAGMA wal_checkpoint(TRUNCATE)"));
  EXPECT_EQ(*other->query_int("PRAGMA wal_checkpoint(TRUNCATE)"), 0);
  EXPECT_EQ(count(), 1);
}

TEST_F(SqlTest, BoundValuesAreNeverSql) {
  auto insert = db.prepare("INSERT INTO t (k, v) VALUES (?, ?)");
  ASSERT_TRUE(insert);
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(insert->bind_all(hostile, std::optional<std::int64_t>{}));
  ASSERT_TRUE(insert->run());
  auto select = db.prepare("SELECT k, v FROM t");
  ASSERT_TRUE(select);
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(select->column_text(0), hostile);
  EXPECT_EQ(select->column_optional_int(1), std::nullopt);
}

TEST_F(SqlTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Transaction::immediate(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('a', 1)"));
  }
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(db.in_transaction());
  {
    auto tx = Transaction::immediate(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('a', 1)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(SqlTest, GuardToleratesATransactionAlreadyEnded) {
  // A statement that ends the transaction itself must not make the guard fail.
  auto tx = Transaction::deferred(db);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(db.exec("ROLLBACK"));
  tx->rollback();
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(SqlTest, ErrorsCarrySqliteText) {
  auto bad = db.prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), StoreError::Kind::Storage);
  EXPECT_TRUE(bad.error().text().starts_with("storage error: near \"SELEC\"")) << bad.error().text();
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('a', 1)"));
  auto dup = db.exec("INSERT INTO t VALUES ('a', 2)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "storage error: UNIQUE constraint failed: t.k");
  auto none = db.query_int("SELECT v FROM t WHERE k = 'zzz'");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), StoreError::Kind::Storage);
}

// A writer that hands its checkpoints off hears the log grow, past the
// 1,000 pages at which SQLite would have copied it back inside a commit;
// another connection copies it back, or the writer itself at the backstop,
// or SQLite again once it is handed back.
TEST_F(SqlTest, AWriterThatHandsOffItsCheckpointsLeavesTheLogToOthersUpToTheBackstop) {
  ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL"));
  const auto wal = dir / "t.db-wal";
  std::vector<int> heard;
  db.hand_off_checkpoints([&](int pages) { heard.push_back(pages); }, 1'500);
  int written = 0;
  auto commit = [&] {
    auto insert = db.prepare("INSERT INTO t (k, v) VALUES (?, zeroblob(40000))");
    ASSERT_TRUE(insert && insert->bind(1, "k" + std::to_string(written++)) && insert->run());
  };
  using test_support::log_salt;
  auto started_again = [&](std::uint32_t salt) { return log_salt(wal) != salt; };

  commit();
  const std::uint32_t first = log_salt(wal);
  while (heard.back() < 1'200) commit();
  EXPECT_FALSE(started_again(first)) << "the writer copied the log back below its backstop";
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

  auto other = Connection::open(dir / "t.db");
  ASSERT_TRUE(other);
  ASSERT_EQ(*other->query_int("SELECT count(*) FROM t"), written);
  ASSERT_TRUE(other->checkpoint());
  commit();
  EXPECT_TRUE(started_again(first));
  EXPECT_LT(heard.back(), 20);

  // Nobody copies it back: the writer does once it holds the backstop's pages.
  const std::uint32_t second = log_salt(wal);
  const std::size_t before = heard.size();
  while (log_salt(wal) == second && written < 1'000) commit();
  EXPECT_GT(written, 150);
  EXPECT_GE(*std::max_element(heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end() - 1), 1'400);

  // Handed back: SQLite copies it back itself again, at its own 1,000 pages.
  db.hand_off_checkpoints(nullptr, 0);
  heard.clear();
  const std::uint32_t third = log_salt(wal);
  int commits = 0;
  while (log_salt(wal) == third && commits < 1'000) {
    commit();
    ++commits;
  }
  EXPECT_LT(commits, 130);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(count(), written);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite::sql
