// Reads side by side through the real items service and store: a page and a
// copy answered while a long count runs on another reader, a count that a
// newer one of the same list replaces stopped with the abandoned reply, and
// pages that never see a write half applied while another connection
// writes. The count is made long by standing in for SQLite's instr on the
// readers (a search of two characters reads every text through it), with
// one that waits for the test or takes its time for one needle.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "service_fixture.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"
#include "tessaron/items_service/items_service.hpp"

namespace tessaron::items_service {
namespace {

constexpr std::chrono::seconds kPatience(60);

// SQLite's instr for texts (the position of the needle's bytes, 0 when
// absent), held up for one needle: until released, or a while each call.
struct SlowInstr {
  std::string needle;
  std::chrono::milliseconds each{0};  // 0: wait for release
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool released = false;

  static void call(sqlite3_context* context, int, sqlite3_value** values) {
    auto* self = static_cast<SlowInstr*>(sqlite3_user_data(context));
    if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL) {
      sqlite3_result_null(context);
      return;
    }
    const auto text = [](sqlite3_value* v) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return std::string(bytes, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    };
    const std::string haystack = text(values[0]);
    const std::string needle = text(values[1]);
    if (needle == self->needle) {
      std::unique_lock lock(self->mutex);
      ++self->calls;
      self->changed.notify_all();
      if (self->each.count() == 0) {
        self->changed.wait_for(lock, kPatience, [self] { return self->released; });
      } else {
        lock.unlock();
        std::this_thread::sleep_for(self->each);
      }
    }
    const auto at = haystack.find(needle);
    sqlite3_result_int64(context, at == std::string::npos ? 0 : static_cast<sqlite3_int64>(at) + 1);
  }

  bool await_call() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [this] { return calls > 0; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

class ReadsBeside : public testing::Service {
 protected:
  void SetUp() override {
    Service::SetUp();
    auto other = items_store_sqlite::sql::Connection::open(items().database_path());
    ASSERT_TRUE(other);
    // 3,000 items, in one transaction of another connection.
    ASSERT_TRUE(other->exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
        "INSERT INTO items (id, source, text, created_at, updated_at, rev, arrival_seq) "
        "SELECT printf('bulk%017d', x), 'clipboard', 'note number ' || x, 1000 + x, 1000 + x, "
        "'0000000000001-000000-o', x FROM n"));
  }

  void TearDown() override {
    instr.release();
    Service::TearDown();
  }

  LocalItems& items() { return *core->handle()->state().get<LocalItems>(); }

  // Stands in for instr on every reader.
  void slow_instr(std::string needle, std::chrono::milliseconds each) {
    instr.needle = std::move(needle);
    instr.each = each;
    for (const auto& reader : items().readers()->stores()) {
      ASSERT_EQ(sqlite3_create_function_v2(reader->connection().raw(), "instr", 2, SQLITE_UTF8, &instr,
                                           &SlowInstr::call, nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
  }

  // Sends a command without waiting for its answer.
  std::future<Answered> send(std::string command, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    core->invoke(app::Invocation{std::move(command), std::move(args), "main",
                                 app::Responder([this, promise](app::Answer a) {
                                   promise->set_value(Answered{std::move(a), events.events().size()});
                                 })});
    return future;
  }

  static nlohmann::json search(std::string_view text) { return {{"filter", {{"search", text}}}}; }

  SlowInstr instr;
};

TEST_F(ReadsBeside, APageAndACopyAreAnsweredWhileACountRuns) {
  slow_instr("zq", std::chrono::milliseconds(0));
  auto total = send("items_get_total", search("zq"));
  ASSERT_TRUE(instr.await_call()) << "the count never read a text";
  // The count now waits inside its statement: the page and the copy are
  // answered all the same.
  auto page = call("items_get_page", {{"request", {{"limit", 16}}}, {"filter", nlohmann::json::object()}});
  ASSERT_TRUE(page.ok()) << page.text();
  EXPECT_EQ(page.answer.reply_value()["items"].size(), 16U);
  auto copy = call("items_create", {{"item", {{"id", id("copy")}, {"source", "clipboard"}, {"text", "copied"}}}});
  ASSERT_TRUE(copy.ok()) << copy.text();
  EXPECT_EQ(total.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  instr.release();
  ASSERT_EQ(total.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(total.get().text(), "0");
}

TEST_F(ReadsBeside, ACountOfTheSameListSearchedAnewMakesTheOlderGiveUp) {
  // Each text takes 5 ms for "zq": the whole count would take 15 s.
  slow_instr("zq", std::chrono::milliseconds(5));
  auto older = send("items_get_total", search("zq"));
  ASSERT_TRUE(instr.await_call()) << "the count never read a text";
  auto newer = call("items_get_total", search("number 2999"));
  ASSERT_TRUE(newer.ok()) << newer.text();
  EXPECT_EQ(newer.text(), "1");
  ASSERT_EQ(older.wait_for(kPatience), std::future_status::ready);
  const Answered abandoned = older.get();
  EXPECT_FALSE(abandoned.ok());
  EXPECT_EQ(nlohmann::json::parse(abandoned.text()), nlohmann::json({{"status", nullptr}, {"message", kAbandoned}}));
  // The reader it ran on reads on as before.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(call("items_get_total", {{"filter", nlohmann::json::object()}}).text(), "3000");
}

TEST_F(ReadsBeside, NoPageSeesAWriteHalfApplied) {
  // Another connection writes, in each transaction, the newest item's text
  // and its one tag anew, both "v" and the round; every page shows them
  // alike.
  auto other = items_store_sqlite::sql::Connection::open(items().database_path());
  ASSERT_TRUE(other);
  // The service writes too (its own upkeep): wait for its lock as the
  // store's own connections do.
  ASSERT_TRUE(other->set_busy_timeout(5000));
  ASSERT_TRUE(other->exec("PRAGMA foreign_keys = 1; UPDATE items SET updated_at = 9000000 WHERE id = "
                          "'bulk00000000000000001'; INSERT INTO tags (name) VALUES ('v0'); INSERT INTO item_tags "
                          "(item_id, tag) VALUES ('bulk00000000000000001', 'v0'); UPDATE items SET text = 'v0' WHERE "
                          "id = 'bulk00000000000000001'"));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 1; round <= 150; ++round) {
      const std::string v = "'v" + std::to_string(round) + "'";
      const auto written = other->exec("BEGIN IMMEDIATE; UPDATE items SET text = " + v +
                                       " WHERE id = 'bulk00000000000000001'; DELETE FROM item_tags WHERE item_id = "
                                       "'bulk00000000000000001'; INSERT INTO tags (name) VALUES (" + v +
                                       "); INSERT INTO item_tags (item_id, tag) VALUES ('bulk00000000000000001', " +
                                       v + "); COMMIT");
      EXPECT_TRUE(written) << (written ? "" : written.error().text());
    }
    done = true;
  });
  int pages = 0;
  while (!done || pages < 20) {
    auto page = call("items_get_page", {{"request", {{"limit", 2}}}, {"filter", nlohmann::json::object()}});
    ASSERT_TRUE(page.ok()) << page.text();
    const auto newest = page.answer.reply_value()["items"][0];
    ASSERT_EQ(newest["tags"].size(), 1U) << newest.dump();
    EXPECT_EQ(newest["tags"][0], newest["text"]) << newest.dump();
    ++pages;
  }
  writer.join();
}

TEST_F(ReadsBeside, AReaderRefusesToWrite) {
  auto written = items().readers()->stores().front()->create_tag("nope");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("readonly"), std::string::npos) << written.error().text();
}

TEST(RunningTotalsRule, ANewerTotalReplacesOnlyTheSameListSearchedAnewOrAskedAgain) {
  auto filter = [](std::string_view text) {
    return *items_store_sqlite::read_items_filter(nlohmann::json::parse(text));
  };
  struct Case {
    const char* newer;
    const char* older;
    bool replaces;
  };
  const Case cases[] = {
      {R"({"search":"lorem"})", R"({"search":"lore"})", true},
      {R"({"search":"lorem","collection":{"id":"default"}})", R"({"search":"lor","collection":{"id":"default"}})", true},
      {R"({"collection":{"id":"default"}})", R"({"collection":{"id":"default"}})", true},
      // Another collection's tab, another tag: another list.
      {R"({"search":"lorem","collection":{"id":"default"}})", R"({"search":"lorem"})", false},
      {R"({"search":"lorem","tags":["a"]})", R"({"search":"lore","tags":["b"]})", false},
      {R"({"search":"lorem","types":["code"]})", R"({"search":"lore"})", false},
      // A tab's total beside its matching total while searching.
      {R"({"search":"lorem"})", R"({})", false},
      {R"({})", R"({"search":"lorem"})", false},
      {R"({"search":"*"})", R"({"search":"lorem"})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunningTotals::replaces(filter(c.newer), filter(c.older)), c.replaces) << c.newer << " over " << c.older;
  }
}

}  // namespace
}  // namespace tessaron::items_service
