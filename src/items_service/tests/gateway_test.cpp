#include <gtest/gtest.h>

#include <thread>

#include "tessaron/items_service/items_service.hpp"
#include "tessaron/items_service/testing/poller_reads.hpp"
#include "service_fixture.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"
#include "tessaron/test-support/sqlite_log.hpp"

namespace tessaron::items_service {
namespace {

std::vector<std::string> ids(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("i" + std::to_string(i));
  return out;
}

std::string dump(const Changes& changes) {
  std::string out;
  for (const auto& c : changes) out += c.to_json().dump() + ";";
  return out;
}

TEST(Notices, IdListsAndTheTwoHundredLimit) {
  using K = ItemsChange::Kind;
  EXPECT_EQ(dump(id_changes(K::Upsert, {})), "");
  EXPECT_EQ(dump(id_changes(K::Touch, {"a", "a"})), R"({"kind":"touch","itemIds":["a","a"]};)");
  EXPECT_EQ(id_changes(K::Delete, ids(200)).front().item_ids.size(), 200U);
  EXPECT_EQ(dump(id_changes(K::Delete, ids(201))), R"({"kind":"reset"};)");
}

TEST(Notices, RemoteChanges) {
  items_store_sqlite::RemoteChanges changes;
  EXPECT_EQ(dump(remote_changes(changes)), "");
  changes.upserted_item_ids = ids(300);
  changes.deleted_item_ids = {"d1", "d2"};
  EXPECT_EQ(dump(remote_changes(changes)), R"({"kind":"reset"};{"kind":"delete","itemIds":["d1","d2"]};)");
  changes.upserted_item_ids = {"u"};
  EXPECT_EQ(dump(remote_changes(changes)),
            R"({"kind":"upsert","itemIds":["u"]};{"kind":"delete","itemIds":["d1","d2"]};)");
  changes.changed_collection_ids = {"c"};
  EXPECT_EQ(dump(remote_changes(changes)), R"({"kind":"reset"};)");
}

TEST(SyncKey, ExactTextsOnly) {
  EXPECT_TRUE(sync_key("boundUserId"));
  EXPECT_TRUE(sync_key("enterprisePolicy"));
  for (std::string_view bad : {"BoundUserId", "", "pullcursor"}) {
    auto key = sync_key(bad);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), (ItemsError{400, "Unknown sync state key " + std::string(bad)}));
  }
}

TEST(ItemsErrorOf, StatusOnlyForInvalidInput) {
  EXPECT_EQ(ItemsError::from(items_store_sqlite::StoreError::invalid_input("Copy not found", 404)),
            (ItemsError{404, "Copy not found"}));
  EXPECT_EQ(ItemsError::from(items_store_sqlite::StoreError::storage("disk full")),
            (ItemsError{std::nullopt, "storage error: disk full"}));
}

// How long a wait for the poller may take before the test gives up: far
// more than a reading every 500 ms needs, so that a busy machine only makes
// the tests slower.
constexpr std::chrono::seconds kPatience(60);

class Gateway : public testing::Service {
 protected:
  std::chrono::milliseconds poll_interval() const override { return std::chrono::milliseconds(500); }
  LocalItems& items() { return *core->handle()->state().get<LocalItems>(); }

  // Counts the poller's readings from now on.
  void watch_reads() {
    auto guard = items().store()->lock();
    ASSERT_TRUE(guard);
    reads.watch(**guard);
  }
  // Waits until `count` readings have begun (the one before the last has
  // then finished, its announcement included).
  void await_reads(long count) { ASSERT_GE(reads.wait_for(count, kPatience), count) << "the poller stopped reading"; }

  testing::PollerReads reads;
};

TEST_F(Gateway, AFailingClosurePoisonsTheStoreForGood) {
  auto failed = run<int>(items(), *core->handle(), [](SqliteItemStore&) -> StoreResult<int> {
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (ItemsError{std::nullopt, "The item store task failed: boom"}));
  auto after = call("items_list_tags");
  EXPECT_EQ(after.text(), R"({"status":null,"message":"The item store is unavailable"})");
  auto poller = core->handle()->state().get<ChangePoller>();
  // Its next reading finds the lock poisoned and ends the thread.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (poller->running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(poller->running());
}

TEST_F(Gateway, PollerAnnouncesOneResetForManyForeignCommits) {
  watch_reads();
  await_reads(2);
  EXPECT_TRUE(events.events().empty());  // the first reading only sets the baseline
  auto other = items_store_sqlite::sql::Connection::open(items().database_path());
  ASSERT_TRUE(other);
  long before_commits = 0;
  {
    // Holding the store's lock keeps the poller from reading between the
    // commits, however slowly they go.
    auto guard = items().store()->lock();
    ASSERT_TRUE(guard);
    before_commits = reads.count();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(other->exec("INSERT INTO tags (name) VALUES ('t" + std::to_string(i) + "')"));
  }
  // The first reading after the commits announces; two more readings begun
  // show that the one after it announced nothing.
  await_reads(before_commits + 3);
  EXPECT_EQ(events_since(0), (std::vector<std::string>{R"(items_changed {"kind":"reset"})"}));
  // Our own commands never make the poller announce.
  EXPECT_TRUE(call("items_create_tag", {{"tagName", "ours"}}).ok());
  await_reads(reads.count() + 2);
  EXPECT_EQ(events.events().size(), 1U);
}

// The writer's log is copied back by the poller's own connection once it
// has grown as far as SQLite's own copy would wait, while the writer's
// commits leave it (a commit that copies it back holds that write for as
// long as the copy takes); once the poller stops, SQLite copies it back
// again.
TEST_F(Gateway, TheWritersLogIsCopiedBackBesideItsWrites) {
  const auto own_copies = [&] {
    auto guard = items().store()->lock();
    EXPECT_TRUE(guard);
    return *(*guard)->connection().query_int("PRAGMA wal_autocheckpoint");
  };
  // The poller takes the copying over as its thread starts.
  const auto handed = std::chrono::steady_clock::now() + kPatience;
  while (own_copies() != 0 && std::chrono::steady_clock::now() < handed)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(own_copies(), 0);
  const std::filesystem::path wal = items().database_path().string() + "-wal";
  const std::string text(8'000, 'x');
  int n = 0;
  const auto create = [&] {
    auto made = call("items_create", {{"item", {{"id", id("w" + std::to_string(n))}, {"source", "clipboard"},
                                                {"text", text + std::to_string(n)}}}});
    ++n;
    ASSERT_TRUE(made.ok()) << made.text();
  };
  create();
  const std::uint32_t salt = test_support::log_salt(wal);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (test_support::log_salt(wal) == salt &&
         test_support::log_file_pages(wal, 4096) < SqliteItemStore::kCheckpointBackstop &&
         std::chrono::steady_clock::now() < deadline) {
    create();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(test_support::log_salt(wal), salt) << "after " << n << " copies";
  EXPECT_LT(test_support::log_file_pages(wal, 4096), static_cast<std::uintmax_t>(SqliteItemStore::kCheckpointBackstop));
  core->handle()->state().get<ChangePoller>()->stop();
  EXPECT_EQ(own_copies(), 1000);
}

// A history written before the search's index of grams: the service opens
// at once, and its poller fills the index in the background.
class GatewayOnAnOlderFile : public Gateway {
 protected:
  void prepare_data(const std::filesystem::path& data) override {
    std::filesystem::create_directories(data);
    auto store = SqliteItemStore::open(data / "tessaron.db", [] {
      items_store_sqlite::OpenOptions options;
      options.device_id = "older";
      return options;
    }());
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE(store->connection().exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
        "INSERT INTO items (id, source, text, created_at, updated_at, rev, arrival_seq) "
        "SELECT printf('bulk%017d', x), 'clipboard', 'the meeting notes ' || x, 1000 + x, 1000 + x, "
        "'0000000000001-000000-o', x FROM n; "
        "DROP TRIGGER item_grams_insert; DROP TRIGGER item_grams_delete; DROP TRIGGER item_grams_update; "
        "DROP TABLE item_grams; DROP TABLE item_grams_keys; DROP TABLE item_grams_fill"));
  }
};

TEST_F(GatewayOnAnOlderFile, ThePollerFillsTheSearchIndex) {
  auto whole = [&] {
    auto guard = items().store()->lock();
    EXPECT_TRUE(guard);
    return *(*guard)->connection().query_int("SELECT COUNT(*) FROM item_grams_fill WHERE filled >= target AND "
                                             "target = 3000") == 1;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!whole() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(whole());
  auto page = call("items_get_page", {{"request", {{"limit", 16}}}, {"filter", {{"search", "meeting notes 2999"}}}});
  EXPECT_NE(page.text().find("bulk00000000000002999"), std::string::npos) << page.text();
  EXPECT_EQ(page.text().find("bulk00000000000002998"), std::string::npos) << page.text();
}

}  // namespace
}  // namespace tessaron::items_service
