// Sync on a real database file of 100,000 items: listing the changes since a
// revision page by page, and applying a remote page of 500 item snapshots.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron::items_store_sqlite;

// Times the two halves of sync against a seeded database of 100,000 items and 8 collections. The
// first benchmark to ask for the shared store builds it ahead of its timed loop, and the later
// ones reuse it. The listing benchmarks only read, while the apply benchmark overwrites seeded
// items with ever newer revisions, so the store's contents depend on which benchmarks ran before.
// Ids and revisions come from two text helpers, so seed, cursors and remote pages agree on their
// form.
constexpr int kItems = 100'000;
constexpr int kPage = 500;
constexpr std::int64_t kStart = 1'600'000'000'000;

// Pads the id with underscores to 21 characters, so item 42 is "item42" and fifteen underscores.
// The padding follows the digits, which keeps item 4 and item 42 distinct.
std::string item_id(int n) {
  std::string id = "item" + std::to_string(n);
  id.resize(21, '_');
  return id;
}

// Zero-pads the milliseconds to 13 digits, so that revisions sort as text in time order: kStart
// and "bench" give "1600000000000-000000-bench". The part written to the buffer is 21 characters
// for such times and fits its 32 bytes.
std::string rev_text(std::int64_t ms, std::string_view device) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%013lld-000000-", static_cast<long long>(ms));
  return std::string(buffer) + std::string(device);
}

// A store of kItems items of this device (with tags) and 8 collections,
// built once with one bulk insert.
class SeededStore {
 public:
  static SeededStore& get() {
    static SeededStore instance;
    return instance;
  }
  // Closes the store before its folder is removed, and takes the error code overload so that a
  // failed removal does not throw from a destructor.
  ~SeededStore() {
    store_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  SqliteItemStore& store() { return *store_; }

 private:
  SeededStore() {
    // The process id keeps two runs at the same time apart; a folder left under the same name is
    // removed first.
    dir_ = fs::temp_directory_path() / ("tessaron-bench-sync-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    OpenOptions options;
    options.device_id = "bench";
    auto opened = SqliteItemStore::open(dir_ / "tessaron.db", options);
    if (!opened) throw std::runtime_error(opened.error().text());
    store_ = std::make_unique<SqliteItemStore>(std::move(*opened));
    seed();
  }

  // Writes rows straight through the connection in one transaction, then sets the arrival and
  // revision clocks to match them. The arrival clock's literal 100000 is the last item's
  // arrival_seq (n + 1), so it has to change together with kItems.
  void seed() {
    auto& db = store_->connection();
    auto tx = sql::Transaction::immediate(db);
    if (!tx) throw std::runtime_error(tx.error().text());
    auto collection = db.prepare("INSERT INTO collections (id, name, created_at, updated_at, rev) VALUES (?, ?, 0, 0, ?)");
    for (int c = 0; c < 8; ++c) {
      std::string id = "collection" + std::to_string(c);
      id.resize(21, '_');
      (void)collection->reset();
      (void)collection->bind_all(id, "Collection " + std::to_string(c), rev_text(kStart + c * 12'345 + 1, "bench"));
      (void)collection->run();
    }
    for (int t = 0; t < 40; ++t) (void)db.exec("INSERT INTO tags (name, created_at) VALUES ('tag" + std::to_string(t) + "', 0)");
    auto insert = db.prepare(
        "INSERT INTO items (id, source, text, created_at, updated_at, rev, source_app, collection_id, arrival_seq) "
        "VALUES (?, 'clipboard', ?, ?, ?, ?, '{\"id\":\"com.editor\",\"name\":\"Editor\",\"iconPng\":null}', ?, ?)");
    auto tag = db.prepare("INSERT INTO item_tags (item_id, tag) VALUES (?, ?)");
    for (int n = 0; n < kItems; ++n) {
      // Items lie one second apart, so item 50,000 is at kStart + 50,000,000. The collections'
      // revisions (kStart + 1, + 12,346, up to + 86,416) fall between those of the first items and
      // equal none of them.
      const std::int64_t at = kStart + std::int64_t{n} * 1000;
      std::optional<std::string> in_collection;
      // Every fourth item gets a collection, and n % 8 is then 0 or 4: collection0 and collection4
      // hold 12,500 items each, and the other 75,000 items have none.
      if (n % 4 == 0) {
        in_collection = "collection" + std::to_string(n % 8);
        in_collection->resize(21, '_');
      }
      (void)insert->reset();
      (void)insert->bind_all(item_id(n), "copied text number " + std::to_string(n) + " with a few more words", at, at,
                             rev_text(at, "bench"), in_collection, std::int64_t{n + 1});
      if (auto s = insert->run(); !s) throw std::runtime_error(s.error().text());
      // Gives an item zero, one or two tags. Item 5 gets tag5 and tag12; the step of 7 keeps the
      // two different, so no pair of item and tag repeats.
      for (int t = 0; t < n % 3; ++t) {
        (void)tag->reset();
        (void)tag->bind_all(item_id(n), "tag" + std::to_string((n + t * 7) % 40));
        (void)tag->run();
      }
    }
    (void)db.exec("UPDATE arrival_clock SET seq = 100000");
    (void)store_->rev_clock().store(db, *Rev::parse(rev_text(kStart + std::int64_t{kItems} * 1000, "bench")));
    // Commits before ANALYZE, so that the statistics are gathered over the finished rows.
    if (auto s = tx->commit(); !s) throw std::runtime_error(s.error().text());
    (void)db.exec("ANALYZE");
  }

  fs::path dir_;
  std::unique_ptr<SqliteItemStore> store_;
};

// One page of changes: from the start, or from the middle of the history.
void ChangesSince(benchmark::State& state, bool from_middle) {
  auto& store = SeededStore::get().store();
  const std::int64_t limit = state.range(0);
  std::optional<std::string> after;
  // The cursor is the very revision of item 50,000, so half of the history lies behind it.
  if (from_middle) after = rev_text(kStart + std::int64_t{kItems / 2} * 1000, "bench");
  for (auto _ : state) {
    auto page = store.changes_since(after, limit);
    if (!page || page->items.empty()) state.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * limit);
}
BENCHMARK_CAPTURE(ChangesSince, from_start, false)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChangesSince, from_middle, true)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Walking every change of the store with pages of 500.
void ChangesSinceAllPages(benchmark::State& state) {
  auto& store = SeededStore::get().store();
  for (auto _ : state) {
    std::optional<std::string> after;
    std::size_t seen = 0;
    while (true) {
      auto page = store.changes_since(after, kPage);
      if (!page) {
        state.SkipWithError(page.error().text().c_str());
        break;
      }
      const std::size_t n = page->items.size() + page->collections.size();
      seen += n;
      // A short page ends the walk. The 100,008 changes make 200 full pages and a last one of 8; a
      // total that divided evenly would cost one more, empty page.
      if (n < static_cast<std::size_t>(kPage)) break;
      after = page->next;
    }
    // Guards the measurement: a walk that skipped or repeated changes would otherwise pass as a
    // faster or slower one.
    if (seen != kItems + 8) state.SkipWithError("missed changes");
  }
}
BENCHMARK(ChangesSinceAllPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// 500 snapshots of existing items from another device, each round with newer
// revisions so that every snapshot is applied (or, `repeat`, the same page
// again, which is all ignored).
void ApplyRemotePage(benchmark::State& state, bool repeat) {
  auto& store = SeededStore::get().store();
  // Static, because the library may call this function several times while it settles the
  // iteration count, and each call needs revisions newer than those already in the store.
  static std::int64_t round = 0;
  auto page_of = [](std::int64_t r) {
    std::vector<ItemSnapshot> page;
    page.reserve(kPage);
    for (int i = 0; i < kPage; ++i) {
      // Spreads the page over the whole table. Round 1 starts at item 7919, then 8116; the largest
      // offset, 499 * 197 = 98,303, stays below kItems, so no id occurs twice in a page.
      const int n = static_cast<int>((r * 7919 + i * 197) % kItems);
      ItemSnapshot s;
      s.id = item_id(n);
      // Later than every seeded revision and rising without overlap: round 1 ends at 1800000000999
      // and round 2 starts at 1800000001000.
      s.rev = rev_text(1'800'000'000'000 + r * kPage + i, "remote");
      s.source = "clipboard";
      s.text = "edited elsewhere " + std::to_string(r);
      s.created_at = kStart;
      s.updated_at = kStart + r;
      s.tags = {"tag1", "remote"};
      s.collection_id = "default";
      page.push_back(std::move(s));
    }
    return page;
  };
  std::vector<ItemSnapshot> page = page_of(++round);
  // Applies the page once outside the timing, so that even the first timed round meets revisions
  // the store already has.
  if (repeat && !store.apply_remote_with_removals(page, {}, {})) state.SkipWithError("first apply failed");
  for (auto _ : state) {
    if (!repeat) {
      // Building 500 snapshots is kept out of the measured time.
      state.PauseTiming();
      page = page_of(++round);
      state.ResumeTiming();
    }
    auto changes = store.apply_remote_with_removals(page, {}, {});
    if (!changes) state.SkipWithError(changes.error().text().c_str());
    benchmark::DoNotOptimize(changes);
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}
BENCHMARK_CAPTURE(ApplyRemotePage, newer_revisions, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ApplyRemotePage, same_page_again, true)->Unit(benchmark::kMillisecond);

}  // namespace
