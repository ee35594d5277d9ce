#pragma once

// The seeded history of store_vs_raw_bench.cpp, for it alone: the settings
// it reads from the environment, one prepared raw statement, and the seeded
// file with the store on it, a raw connection to it and (with the command
// path) the application core whose items service opened it too.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaron/bench/history_seed.hpp"
#include "tessaron/items-store-sqlite/page.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#if TESSARON_COMMAND_PATH
#include <nlohmann/json.hpp>

#include "tessaron/app/core.hpp"
#include "tessaron/bench/items_core.hpp"
#include "tessaron/program/shell_adapter.hpp"
#include "tessaron/shell/reply.hpp"
#endif

namespace tessaron::bench::store_vs_raw {

using namespace tessaron::items_store_sqlite;

using bench::env_int;
const int kItems = env_int("TESSARON_BENCH_ITEMS", 100'000);
const bool kAnalyze = env_int("TESSARON_BENCH_ANALYZE", 1) != 0;
const int kChunk = env_int("TESSARON_BENCH_CHUNK", 50'000);
const std::int64_t kDeepPage = kItems * 9 / 10 / 16;  // 90% deep with 16 a page
// A phrase of common words with about a thousand matches in the seed.
const char* const kPhrase = kItems >= 500'000 ? "copy paste meeting notes" : "copy paste meeting";
// Two words of every seeded item, never seeded in this order.
const char* const kAbsentCommon = "klmnopqrst abcdefghij";

// The 22 values of an item row, as the store selects them.
constexpr const char* kColumns =
    "i.id, i.source, i.text, i.image, i.files_json, i.content_type, i.sub_type, i.created_at, i.updated_at, i.rev, "
    "i.deleted_at, i.derivation_kind, i.source_item_id, i.source_language, i.target_language, i.source_app, "
    "i.item_source, i.code_language, i.rich_content, "
    "CASE WHEN i.collection_id IS NULL OR c.deleted_at IS NOT NULL THEN 'default' ELSE i.collection_id END, "
    "i.collection_id, i.contributor_email";

// An item row's tags, one text: each tag's length in bytes, ":" and the tag.
constexpr const char* kTags =
    "(SELECT group_concat(length(CAST(t.tag AS BLOB)) || ':' || t.tag, '') FROM item_tags t WHERE t.item_id = i.id)";

// One prepared raw statement.
class Raw {
 public:
  Raw(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("raw statement: ") + sqlite3_errmsg(db));
    }
  }
  ~Raw() { sqlite3_finalize(stmt_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  Raw& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Raw& bind(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Steps to the end, reading every column of every row; answers the bytes read.
  std::size_t run() {
    std::size_t bytes = 0;
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      const int n = sqlite3_column_count(stmt_);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt_, c) == SQLITE_INTEGER) {
          bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt_, c) & 1);
        } else {
          (void)sqlite3_column_text(stmt_, c);
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c));
        }
      }
    }
    sqlite3_reset(stmt_);
    return bytes;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The seeded file, the store on it, a raw connection to it, and the
// application core whose items service opened it too.
class Seeded {
 public:
  static Seeded& get() {
    static Seeded instance;
    return instance;
  }

  SqliteItemStore& store() { return *store_; }
  double fill_seconds() const { return fill_seconds_; }
  int fill_batches() const { return fill_batches_; }
  // The time of the batch at that share of them, sorted by time (1 the longest).
  double fill_ms_at(double share) const {
    if (fill_ms_.empty()) return 0;
    std::vector<double> sorted = fill_ms_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
  }
  sqlite3* raw() { return raw_; }
  const std::string& deep_cursor() const { return deep_cursor_; }
  // (updated_at, id) of the last item before the deep cursor's page.
  std::int64_t deep_ms() const { return deep_ms_; }
  const std::string& deep_id() const { return deep_id_; }

#if TESSARON_COMMAND_PATH
  // Runs the command as the program runs a call of the page: forwarded on
  // the main thread as the program forwards a page's call
  // (program::forward_call); the reply's text for the page written where it
  // is answered (as the shell does), then posted to the main thread, which
  // alone may hand it to the page. The seconds from the call to the text's
  // arrival there, measured on the main thread; a negative time when the
  // command did not reply with a value.
  double time_call(std::string command, nlohmann::json args) {
    using Clock = std::chrono::steady_clock;
    auto done = std::make_shared<std::promise<double>>();
    auto future = done->get_future();
    core_->loop().post([this, done, command = std::move(command), args = std::move(args)]() mutable {
      const auto start = Clock::now();
      program::forward_call(core_->core(), shell::Call{std::move(command), std::move(args), "main", true},
                            [this, done, start](shell::Reply reply) {
                              const bool replied = reply.kind == shell::Reply::Kind::value ||
                                                   reply.kind == shell::Reply::Kind::value_text;
                              core_->loop().post([done, start, replied, text = shell::reply_text(reply)] {
                                benchmark::DoNotOptimize(text.data());
                                const std::chrono::duration<double> took = Clock::now() - start;
                                done->set_value(replied ? took.count() : -1.0);
                              });
                            });
    });
    return future.get();
  }

  // The two hand-offs of that path alone: from the main thread to the
  // blocking pool with an empty task, and back. Seconds, on the main thread.
  double time_handoffs() {
    using Clock = std::chrono::steady_clock;
    auto done = std::make_shared<std::promise<double>>();
    auto future = done->get_future();
    core_->loop().post([this, done] {
      const auto start = Clock::now();
      auto spawned = core_->core().handle()->blocking().spawn([this, done, start] {
        core_->loop().post([done, start] {
          const std::chrono::duration<double> took = Clock::now() - start;
          done->set_value(took.count());
        });
      });
      if (!spawned) done->set_value(-1.0);
    });
    return future.get();
  }

#endif

  ~Seeded() {
#if TESSARON_COMMAND_PATH
    core_.reset();
#endif
    store_.reset();
    sqlite3_close_v2(raw_);
    bench::fs::remove_all(dir_);
  }

 private:
  Seeded() : dir_(bench::temp_dir("store-vs-raw")) {
    OpenOptions options;
    options.device_id = "bench";
    const auto file = dir_ / SqliteItemStore::kFileName;
    bench::seed_store_file(file, kItems, kAnalyze, kChunk);
    // Open again so that whatever the store does at opening a file it did
    // not write itself has happened before anything is timed.
    auto opened = SqliteItemStore::open(file, options);
    if (!opened) throw std::runtime_error(opened.error().text());
    store_ = std::make_unique<SqliteItemStore>(std::move(*opened));
    // The grams of a file the store did not write itself, filled as the
    // items service's poller fills them: one batch a call.
    const auto fill_start = std::chrono::steady_clock::now();
    while (true) {
      const auto batch_start = std::chrono::steady_clock::now();
      auto whole = store_->fill_search_index();
      if (!whole) throw std::runtime_error(whole.error().text());
      fill_ms_.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - batch_start).count());
      ++fill_batches_;
      if (*whole) break;
    }
    fill_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count();

    auto page = store_->get_items_page(PageRequest{std::nullopt, kDeepPage, 16}, ItemsFilter{});
    if (!page || !page->next_cursor) throw std::runtime_error("seeding failed");
    deep_cursor_ = *page->next_cursor;
    deep_ms_ = page->items.back().updated_at;
    deep_id_ = page->items.back().id;

    if (sqlite3_open_v2((dir_ / SqliteItemStore::kFileName).c_str(), &raw_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      throw std::runtime_error("raw open failed");
    }
    sqlite3_busy_timeout(raw_, 5000);
    // The store's own settings of the connection.
    sqlite3_exec(raw_, "PRAGMA synchronous = FULL; PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);

#if TESSARON_COMMAND_PATH
    core_ = std::make_unique<bench::ItemsCore>(dir_);
#endif
  }

  bench::fs::path dir_;
  std::unique_ptr<SqliteItemStore> store_;
  double fill_seconds_ = 0;
  int fill_batches_ = 0;
  std::vector<double> fill_ms_;
  sqlite3* raw_ = nullptr;
  std::string deep_cursor_;
  std::int64_t deep_ms_ = 0;
  std::string deep_id_;
#if TESSARON_COMMAND_PATH
  std::unique_ptr<bench::ItemsCore> core_;
#endif
};

}  // namespace tessaron::bench::store_vs_raw
