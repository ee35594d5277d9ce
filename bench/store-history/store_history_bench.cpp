// The item store on a real database file: captures per second, and reading
// the history (pages by cursor and by number, totals, searches, filter
// options) on a store of 100,000 items.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "tessaron/bench/history_seed.hpp"
#include "tessaron/items-store-sqlite/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron::items_store_sqlite;
using tessaron::bench::item_id;
using tessaron::bench::temp_dir;

// Times writes and reads against SqliteItemStore through Google Benchmark. SeededStore is a
// process-wide singleton that fills one database on first use, and the read benchmarks share it,
// as does the seeded variant of CreateItem. That variant adds rows to the shared store, so reads
// that run after it see more than kItems items. Each read benchmark builds its request or filter
// before its loop and repeats the same query in it.
constexpr int kItems = 100'000;

// A store of kItems items with tags, collections and sources, built once.
class SeededStore {
 public:
  // The function-local static is constructed by the first caller, and later calls return the same
  // instance, so seeding happens once per process.
  static SeededStore& get() {
    static SeededStore instance;
    return instance;
  }
  SqliteItemStore& store() { return *store_; }
  const std::string& deep_cursor() const { return deep_cursor_; }

 private:
  SeededStore() : dir_(temp_dir("history")) {
    OpenOptions options;
    options.device_id = "bench";
    auto opened = SqliteItemStore::open(dir_ / "tessaron.db", options);
    if (!opened) throw std::runtime_error(opened.error().text());
    store_ = std::make_unique<SqliteItemStore>(std::move(*opened));
    // Seeding writes through store_'s connection, so store_ must be set first, and the page read
    // below needs the seeded rows.
    seed();
    // A cursor 90,000 items deep.
    auto page = store_->get_items_page(PageRequest{std::nullopt, 5626, 16}, ItemsFilter{});
    // Page numbers start at 1: page 5626 of 16 skips 5625 * 16 = 90,000 items, and its next_cursor
    // continues after that page. Shrinking kItems below that depth makes the constructor throw
    // here.
    if (!page || !page->next_cursor) throw std::runtime_error("seeding failed");
    deep_cursor_ = *page->next_cursor;
  }

  void seed() { tessaron::bench::seed_history(store_->connection(), kItems); }

  fs::path dir_;
  std::unique_ptr<SqliteItemStore> store_;
  std::string deep_cursor_;
};

ItemsFilter search(std::string text) {
  ItemsFilter f;
  f.search = std::move(text);
  return f;
}

// The unseeded variant opens a new store in its own temporary directory on every run and deletes
// the directory at the end; the seeded one keeps its rows in the shared store.
void CreateItem(benchmark::State& state, bool seeded) {
  std::unique_ptr<SqliteItemStore> empty;
  fs::path dir;
  SqliteItemStore* store = nullptr;
  if (seeded) {
    store = &SeededStore::get().store();
  } else {
    dir = temp_dir("create");
    OpenOptions options;
    options.device_id = "bench";
    empty = std::make_unique<SqliteItemStore>(std::move(*SqliteItemStore::open(dir / "tessaron.db", options)));
    store = empty.get();
  }
  static int n = 0;  // the benchmark runs this function several times on one store
  for (auto _ : state) {
    NewItem item;
    // The bool prints as 0 or 1, so the two variants' ids differ. The first seeded id is "new1_0",
    // padded with underscores to 21 characters; five prefix characters plus at most ten digits of
    // an int are never cut off.
    item.id = "new" + std::to_string(seeded) + "_" + std::to_string(n++);
    item.id.resize(21, '_');
    item.source = "clipboard";
    item.text = "a copied line of text number " + std::to_string(n);
    auto created = store->create_item(item);
    if (!created) state.SkipWithError(created.error().text().c_str());
  }
  // Lets the report show a rate of items per second beside the time of one create.
  state.SetItemsProcessed(state.iterations());
  if (!seeded) fs::remove_all(dir);
}
BENCHMARK_CAPTURE(CreateItem, empty_store, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CreateItem, store_of_100k, true)->Unit(benchmark::kMicrosecond);

// Mode 0 leaves the request empty for the first page, 1 continues from the saved cursor, and 2
// asks by number. The cursor was saved right after seeding, while a page number counts from the
// current top.
void Page(benchmark::State& state, int mode) {
  auto& seeded = SeededStore::get();
  PageRequest request;
  if (mode == 1) request.cursor = seeded.deep_cursor();
  if (mode == 2) request.page = 5626;
  for (auto _ : state) {
    auto page = seeded.store().get_items_page(request, ItemsFilter{});
    if (!page || page->items.empty()) state.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK_CAPTURE(Page, first, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Page, deep_by_cursor, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Page, deep_by_page_number, 2)->Unit(benchmark::kMicrosecond);

void TotalWithTag(benchmark::State& state) {
  ItemsFilter f;
  f.tags = {"tag3"};
  for (auto _ : state) benchmark::DoNotOptimize(SeededStore::get().store().get_items_total(f));
}
BENCHMARK(TotalWithTag)->Unit(benchmark::kMillisecond);

void Search(benchmark::State& state, const char* word) {
  const ItemsFilter f = search(word);
  for (auto _ : state) {
    // The empty PageRequest sets neither cursor nor page number, so this times the first page of
    // matches.
    auto page = SeededStore::get().store().get_items_page(PageRequest{}, f);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK_CAPTURE(Search, rare_word, "zanzibar")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, common_word, "meeting")->Unit(benchmark::kMillisecond);

void FilterOptions(benchmark::State& state, const char* dimension) {
  FilterOptionsRequest r;
  r.dimension = dimension;
  for (auto _ : state) benchmark::DoNotOptimize(SeededStore::get().store().get_filter_options(r));
}
BENCHMARK_CAPTURE(FilterOptions, tags, "tags")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterOptions, sources, "sources")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterOptions, types, "types")->Unit(benchmark::kMillisecond);

}  // namespace
