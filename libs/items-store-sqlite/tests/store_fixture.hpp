#pragma once

// The fixture most store tests build on: an open store in a temporary folder
// with a manual clock and a scripted classifier, and short helpers to make
// items and read rows directly.

#include <gtest/gtest.h>

#include "tessaron/items-store-sqlite/store.hpp"
#include "test_support.hpp"

namespace tessaron::items_store_sqlite::testing {

// A classifier that answers what the test tells it and counts its calls.
class ScriptedClassifier final : public Classifier {
 public:
  std::optional<Classification> verdict;
  mutable int calls = 0;
  mutable ClassifyInput last;
  mutable std::string last_text;

  std::optional<Classification> classify(const ClassifyInput& input) const override {
    ++calls;
    last = input;
    last_text = input.text ? std::string(*input.text) : "";
    return verdict;
  }
};

// An open store in a temporary folder with a manual clock.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  void reopen() {
    store_.reset();
    OpenOptions o = options(clock, "dev");
    o.classifier = classifier;
    auto opened = SqliteItemStore::open(dir / "tessaron.db", std::move(o));
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  SqliteItemStore& store() { return *store_; }
  sql::Connection& db() { return store_->connection(); }

  // A 21-character id made from a short tag.
  static std::string id(std::string_view tag) {
    std::string out(tag);
    out.resize(21, '_');
    return out;
  }

  static NewItem text_item(std::string_view id_tag, std::string text = "hello") {
    NewItem n;
    n.id = id(id_tag);
    n.source = "clipboard";
    n.text = std::move(text);
    return n;
  }

  Item create(std::string_view id_tag, std::string text = "hello") {
    auto item = store().create_item(text_item(id_tag, std::move(text)));
    EXPECT_TRUE(item) << item.error().text();
    return item.value_or(Item{});
  }

  std::string rev_of(std::string_view item_id) {
    auto stmt = db().prepare("SELECT rev FROM items WHERE id = ?");
    EXPECT_TRUE(stmt->bind(1, item_id));
    EXPECT_TRUE(*stmt->step());
    return stmt->column_text(0);
  }

  std::int64_t count(std::string_view sql) { return *db().query_int(sql); }

  // Adds a collection row directly, with the given local role.
  void insert_collection(std::string_view cid, std::string_view role, bool tombstone = false) {
    auto stmt = db().prepare(
        "INSERT INTO collections (id, name, created_at, updated_at, rev, role, deleted_at) VALUES (?, 'C', 1, 1, "
        "'0000000000001-000000-x', ?, ?)");
    ASSERT_TRUE(stmt->bind_all(cid, role, tombstone ? std::optional<std::int64_t>(5) : std::nullopt));
    ASSERT_TRUE(stmt->run());
  }

  void put_in_collection(std::string_view item_id, std::string_view cid) {
    auto stmt = db().prepare("UPDATE items SET collection_id = ? WHERE id = ?");
    ASSERT_TRUE(stmt->bind_all(cid, item_id));
    ASSERT_TRUE(stmt->run());
  }

  TempDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
  std::shared_ptr<ScriptedClassifier> classifier = std::make_shared<ScriptedClassifier>();
  std::optional<SqliteItemStore> store_;
};

inline std::string failure(const StoreError& e) {
  return e.message() + "|" + (e.status() ? std::to_string(*e.status()) : std::string("-"));
}

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? std::string() : failure(r.error());
}

}  // namespace tessaron::items_store_sqlite::testing
