// The item store on a real database file: captures per second, and reading
// the history (pages by cursor and by number, totals, searches, filter
// options) on a store of 100,000 items.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "tessaron/items-store-sqlite/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron::items_store_sqlite;

constexpr int kItems = 100'000;

fs::path temp_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string("tessaron-bench-") + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string item_id(int n) {
  std::string id = "item" + std::to_string(n);
  id.resize(21, '_');
  return id;
}

const std::vector<std::string>& words() {
  static const std::vector<std::string> w = {
      "the", "of", "and", "clipboard", "copy", "paste", "meeting", "notes", "function", "return", "const", "server",
      "deploy", "invoice", "address", "password", "review", "draft", "https", "example", "report", "budget", "value"};
  return w;
}

// Text of a realistic length: mostly short, some paragraphs, a few long documents.
std::string text_of(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 99);
  const int k = kind(rng);
  const std::size_t length = k < 70 ? 20 + rng() % 300 : k < 95 ? 500 + rng() % 3000 : 10'000 + rng() % 30'000;
  std::string out;
  while (out.size() < length) {
    out += words()[rng() % words().size()];
    out += ' ';
  }
  return out;
}

// A store of kItems items with tags, collections and sources, built once.
class SeededStore {
 public:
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
    seed();
    // A cursor 90,000 items deep.
    auto page = store_->get_items_page(PageRequest{std::nullopt, 5626, 16}, ItemsFilter{});
    if (!page || !page->next_cursor) throw std::runtime_error("seeding failed");
    deep_cursor_ = *page->next_cursor;
  }

  void seed() {
    auto& db = store_->connection();
    std::mt19937 rng(42);
    auto tx = sql::Transaction::immediate(db);
    for (int c = 0; c < 8; ++c) {
      std::string id = "collection" + std::to_string(c);
      id.resize(21, '_');
      auto s = db.prepare(
          "INSERT INTO collections (id, name, created_at, updated_at, rev) VALUES (?, ?, 0, 0, '0000000000000-000000-bench')");
      (void)s->bind_all(id, "Collection " + std::to_string(c));
      (void)s->run();
    }
    const char* sources[] = {"clipboard", "manual", "mcp"};
    const char* apps[] = {R"({"id":"com.editor","name":"Editor","iconPng":null})",
                          R"({"id":"com.browser","name":"Browser","iconPng":null})",
                          R"({"id":"com.terminal","name":"Terminal","iconPng":null})"};
    const char* types[] = {"code", "link", "text"};
    auto insert = db.prepare(
        "INSERT INTO items (id, source, text, content_type, created_at, updated_at, rev, source_app, collection_id, "
        "arrival_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto tag = db.prepare("INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?, ?)");
    for (int t = 0; t < 40; ++t) (void)db.exec("INSERT INTO tags (name) VALUES ('tag" + std::to_string(t) + "')");
    for (int n = 0; n < kItems; ++n) {
      const std::int64_t at = 1'600'000'000'000 + std::int64_t{n} * 1000;
      std::string text = text_of(rng);
      if (n % 20'000 == 7) text += " zanzibar";  // a rare word
      char rev[64];
      std::snprintf(rev, sizeof rev, "%013lld-000000-bench", static_cast<long long>(at));
      std::optional<std::string> collection;
      if (n % 4 == 0) {
        collection = "collection" + std::to_string(n % 8);
        collection->resize(21, '_');
      }
      (void)insert->bind_all(item_id(n), sources[n % 3], text, std::optional<std::string>(n % 5 == 0 ? std::optional<std::string>(types[n % 3]) : std::nullopt),
                             at, at, std::string(rev), std::string(apps[n % 3]), collection, std::int64_t{n + 1});
      (void)insert->run();
      (void)insert->reset();
      for (int t = 0; t < n % 3; ++t) {
        (void)tag->bind_all(item_id(n), "tag" + std::to_string((n + t * 7) % 40));
        (void)tag->run();
        (void)tag->reset();
      }
    }
    (void)db.exec("UPDATE arrival_clock SET seq = 100000");
    (void)tx->commit();
    (void)db.exec("ANALYZE");
  }

  fs::path dir_;
  std::unique_ptr<SqliteItemStore> store_;
  std::string deep_cursor_;
};

ItemsFilter search(std::string text) {
  ItemsFilter f;
  f.search = std::move(text);
  return f;
}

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
    item.id = "new" + std::to_string(seeded) + "_" + std::to_string(n++);
    item.id.resize(21, '_');
    item.source = "clipboard";
    item.text = "a copied line of text number " + std::to_string(n);
    auto created = store->create_item(item);
    if (!created) state.SkipWithError(created.error().text().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  if (!seeded) fs::remove_all(dir);
}
BENCHMARK_CAPTURE(CreateItem, empty_store, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CreateItem, store_of_100k, true)->Unit(benchmark::kMicrosecond);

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
