// Every history read of the store next to the raw SQLite query that gives the
// same rows, on one seeded file, in one run; after the runs a table of the
// ratios (store time / raw time) with their goals, and what the store's side
// tables (counts, search index) take of the file.
//
// The file holds TESSARON_BENCH_ITEMS items (100,000 unless set; 1,000,000
// seeds in about a minute); TESSARON_BENCH_ANALYZE=0 leaves it without the
// statistics of an ANALYZE, as the program leaves a history it wrote itself;
// TESSARON_BENCH_CHUNK=1 writes each item in a transaction of its own, as the
// program does (the search index then has the segments the program's writes
// leave), instead of 50,000 a transaction. With TESSARON_BENCH_SEEDS naming
// a folder, each seeded file is kept there and later runs start from a copy.
// A raw search is the search's own rule (instr) read in list order: the scan
// the store did before its search index.
//
// Raw statements are prepared once and step through their rows reading every
// column, which is the least any reader of those rows pays; a page's rows
// come with their tags, as the store's do. The raw
// connection has the store's settings (synchronous = FULL, a 32 MiB page
// cache), so create is timed at the same durability on both sides.
//
// Built twice: store_reads_bench, the store alone, and store_vs_raw_bench
// (TESSARON_COMMAND_PATH), which adds the command path of the program.
//
// items_get_page is timed as the program runs a call of the page: on the
// main thread from the call to the arrival there of the reply text written
// for the page, with the program's allocator settings, next to the store
// call alone and to the two thread hand-offs of that path alone; after the
// ratio table, the same three call by call (medians and spread), which the
// waits for a CPU of a loaded machine move far less than the means.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "seeded.hpp"
#include "tessaron/bench/history_seed.hpp"
#include "tessaron/items-store-sqlite/page.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#if TESSARON_COMMAND_PATH
#include "tessaron/app/core.hpp"
#include "tessaron/bench/items_core.hpp"
#include "tessaron/program/shell_adapter.hpp"
#include "tessaron/program/wiring.hpp"
#include "tessaron/shell/reply.hpp"
#endif

namespace {

using namespace tessaron;
using namespace tessaron::items_store_sqlite;
using namespace tessaron::bench::store_vs_raw;

void check(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// Pages.

void StorePage(benchmark::State& state, PageRequest request) {
  auto& s = Seeded::get();
  if (request.cursor) request.cursor = s.deep_cursor();
  for (auto _ : state) {
    auto page = s.store().get_items_page(request, ItemsFilter{});
    check(state, page && page->items.size() == 16, "no page");
    benchmark::DoNotOptimize(page);
  }
}

// The rows with their tags, as the store answers them: the least a raw
// reader pays for them is the links' seek for each row, in the same
// statement.
const std::string kKeyset = std::string("SELECT ") + kColumns + ", " + kTags +
                            " FROM items i LEFT JOIN collections c ON c.id = i.collection_id WHERE i.deleted_at IS NULL ";

void RawFirstPage(benchmark::State& state) {
  Raw raw(Seeded::get().raw(), kKeyset + "ORDER BY i.updated_at DESC, i.id DESC LIMIT 17");
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}

void RawDeepPage(benchmark::State& state) {
  auto& s = Seeded::get();
  Raw raw(s.raw(), kKeyset + "AND (i.updated_at, i.id) < (?, ?) ORDER BY i.updated_at DESC, i.id DESC LIMIT 17");
  for (auto _ : state) benchmark::DoNotOptimize(raw.bind(1, s.deep_ms()).bind(2, s.deep_id()).run());
}

// The offset counted on the list-order index alone, then the rows joined.
void RawPageNumber(benchmark::State& state) {
  Raw raw(Seeded::get().raw(),
          std::string("SELECT ") + kColumns + ", " + kTags +
              " FROM (SELECT rowid AS r FROM items WHERE deleted_at IS NULL ORDER BY updated_at DESC, id DESC "
              "LIMIT 17 OFFSET ?) p JOIN items i ON i.rowid = p.r LEFT JOIN collections c ON c.id = i.collection_id "
              "ORDER BY i.updated_at DESC, i.id DESC");
  for (auto _ : state) benchmark::DoNotOptimize(raw.bind(1, (kDeepPage - 1) * 16).run());
}

BENCHMARK_CAPTURE(StorePage, cursor_first, PageRequest{})->Name("store/page_cursor_first");
BENCHMARK(RawFirstPage)->Name("raw/page_cursor_first");
BENCHMARK_CAPTURE(StorePage, cursor_deep, PageRequest{std::string("deep"), std::nullopt, std::nullopt})
    ->Name("store/page_cursor_deep");
BENCHMARK(RawDeepPage)->Name("raw/page_cursor_deep");
BENCHMARK_CAPTURE(StorePage, number_deep, PageRequest{std::nullopt, kDeepPage, std::nullopt})
    ->Name("store/page_number_deep");
BENCHMARK(RawPageNumber)->Name("raw/page_number_deep");

// Totals: the count of every live item.

void StoreTotal(benchmark::State& state) {
  for (auto _ : state) {
    auto total = Seeded::get().store().get_items_total(ItemsFilter{});
    check(state, total.has_value(), "no total");
    benchmark::DoNotOptimize(total);
  }
}
void RawCount(benchmark::State& state) {
  Raw raw(Seeded::get().raw(), "SELECT COUNT(*) FROM items");
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(StoreTotal)->Name("store/total_count")->Unit(benchmark::kMicrosecond);
BENCHMARK(RawCount)->Name("raw/total_count")->Unit(benchmark::kMicrosecond);

// Filter options: the store's answer against the bare GROUP BY of the same
// counts.

void StoreOptions(benchmark::State& state, const char* dimension) {
  FilterOptionsRequest r;
  r.dimension = dimension;
  for (auto _ : state) {
    auto options = Seeded::get().store().get_filter_options(r);
    check(state, options.has_value(), "no options");
    benchmark::DoNotOptimize(options);
  }
}
void RawGroupBy(benchmark::State& state, std::vector<std::string> statements) {
  std::vector<std::unique_ptr<Raw>> raws;
  for (const auto& sql : statements) raws.push_back(std::make_unique<Raw>(Seeded::get().raw(), sql));
  for (auto _ : state) {
    for (auto& raw : raws) benchmark::DoNotOptimize(raw->run());
  }
}
BENCHMARK_CAPTURE(StoreOptions, types, "types")->Name("store/options_types")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawGroupBy, types,
                  {"SELECT content_type, COUNT(*) FROM items WHERE deleted_at IS NULL AND content_type IS NOT NULL "
                   "GROUP BY content_type"})
    ->Name("raw/options_types")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreOptions, sources, "sources")->Name("store/options_sources")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawGroupBy, sources,
                  {"SELECT json_extract(source_app, '$.id'), COUNT(*) FROM items WHERE deleted_at IS NULL GROUP BY 1",
                   "SELECT source, COUNT(*) FROM items WHERE deleted_at IS NULL GROUP BY source"})
    ->Name("raw/options_sources")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreOptions, tags, "tags")->Name("store/options_tags")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawGroupBy, tags, {"SELECT tag, COUNT(*) FROM item_tags GROUP BY tag"})
    ->Name("raw/options_tags")
    ->Unit(benchmark::kMillisecond);

// Totals with a tag filter: the store against the count of the links' live
// items.

void StoreTagTotal(benchmark::State& state) {
  ItemsFilter f;
  f.tags = {"tag7"};
  for (auto _ : state) {
    auto total = Seeded::get().store().get_items_total(f);
    check(state, total && *total > 0, "no total");
    benchmark::DoNotOptimize(total);
  }
}
void RawTagTotal(benchmark::State& state) {
  Raw raw(Seeded::get().raw(),
          "SELECT COUNT(*) FROM items i WHERE i.deleted_at IS NULL AND i.id IN (SELECT item_id FROM item_tags WHERE tag "
          "= 'tag7')");
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(StoreTagTotal)->Name("store/total_tag")->Unit(benchmark::kMillisecond);
BENCHMARK(RawTagTotal)->Name("raw/total_tag")->Unit(benchmark::kMillisecond);

// Search: the first page of a search, and its count, against the search's
// rule read raw in list order.

void StoreSearch(benchmark::State& state, const char* word, bool found) {
  ItemsFilter f;
  f.search = word;
  for (auto _ : state) {
    auto page = Seeded::get().store().get_items_page(PageRequest{}, f);
    check(state, page && page->items.empty() != found, found ? "nothing found" : "something found");
    benchmark::DoNotOptimize(page);
  }
}
// The same search each time as if it were new: the store's note of the
// terms it found common (see CommonTerms) is forgotten before each, with the
// statistics' upkeep that forgets it, untimed.
void StoreSearchFirst(benchmark::State& state, const char* word) {
  ItemsFilter f;
  f.search = word;
  auto& store = Seeded::get().store();
  for (auto _ : state) {
    state.PauseTiming();
    check(state, store.optimize().has_value(), "no upkeep");
    state.ResumeTiming();
    auto page = store.get_items_page(PageRequest{}, f);
    check(state, page && !page->items.empty(), "nothing found");
    benchmark::DoNotOptimize(page);
  }
}
void RawSearch(benchmark::State& state, const char* word) {
  Raw raw(Seeded::get().raw(), kKeyset + "AND instr(i.text, ?) > 0 ORDER BY i.updated_at DESC, i.id DESC LIMIT 17");
  for (auto _ : state) benchmark::DoNotOptimize(raw.bind(1, std::string(word)).run());
}
void StoreSearchCount(benchmark::State& state, const char* word) {
  ItemsFilter f;
  f.search = word;
  for (auto _ : state) {
    auto total = Seeded::get().store().get_items_total(f);
    check(state, total.has_value(), "no total");
    benchmark::DoNotOptimize(total);
  }
}
void RawSearchCount(benchmark::State& state, const char* word) {
  Raw raw(Seeded::get().raw(), "SELECT COUNT(*) FROM items i WHERE i.deleted_at IS NULL AND instr(i.text, ?) > 0");
  for (auto _ : state) benchmark::DoNotOptimize(raw.bind(1, std::string(word)).run());
}
BENCHMARK_CAPTURE(StoreSearch, rare, "zanzibar", true)->Name("store/search_rare")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearch, rare, "zanzibar")->Name("raw/search_rare")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearch, absent, "xylophone", false)->Name("store/search_absent")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearch, absent, "xylophone")->Name("raw/search_absent")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearch, common, "meeting", true)->Name("store/search_common")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RawSearch, common, "meeting")->Name("raw/search_common")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StoreSearch, phrase, kPhrase, true)->Name("store/search_phrase")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearch, phrase, kPhrase)->Name("raw/search_phrase")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearchFirst, phrase, kPhrase)->Name("store/search_phrase_first")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearchCount, rare, "zanzibar")->Name("store/search_count_rare")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearchCount, rare, "zanzibar")->Name("raw/search_count_rare")->Unit(benchmark::kMillisecond);
// The panel's terms (see the seed): rare (100 of a million), absent with
// rare trigrams, absent with every trigram common (each word in every item,
// the phrase in none), common (half the items), and a common term's total.
BENCHMARK_CAPTURE(StoreSearch, quokka, "quokka", true)->Name("store/search_quokka")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearch, quokka, "quokka")->Name("raw/search_quokka")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearch, absent_common, kAbsentCommon, false)
    ->Name("store/search_absent_common")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearch, absent_common, kAbsentCommon)->Name("raw/search_absent_common")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearch, lorem, "lorem", true)->Name("store/search_lorem")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearch, lorem, "lorem")->Name("raw/search_lorem")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreSearchCount, lorem, "lorem")->Name("store/search_count_lorem")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSearchCount, lorem, "lorem")->Name("raw/search_count_lorem")->Unit(benchmark::kMillisecond);

// items_get_page through the command path, against the store call alone.

// Every call's time of the command path, of the two hand-offs and of the
// store call, by name: on a loaded machine the waits for a CPU make a few
// calls very slow, and an iteration's mean follows them; the medians of the
// calls do not.
std::map<std::string, std::vector<double>>& call_samples() {
  static std::map<std::string, std::vector<double>> samples;
  return samples;
}

#if TESSARON_COMMAND_PATH
void CommandPage(benchmark::State& state) {
  auto& s = Seeded::get();
  auto& samples = call_samples()["command/get_page"];
  const nlohmann::json args = {{"request", {{"limit", 16}}}, {"filter", nlohmann::json::object()}};
  for (auto _ : state) {
    const double seconds = s.time_call("items_get_page", args);
    check(state, seconds >= 0, "no reply");
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
}
void Handoffs(benchmark::State& state) {
  auto& s = Seeded::get();
  auto& samples = call_samples()["command/handoffs"];
  for (auto _ : state) {
    const double seconds = s.time_handoffs();
    check(state, seconds >= 0, "no pool");
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
}
#endif
void StoreCallPage(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto& s = Seeded::get();
  auto& samples = call_samples()["store/get_page_call"];
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      auto page = s.store().get_items_page(PageRequest{std::nullopt, std::nullopt, 16}, ItemsFilter{});
      check(state, page.has_value(), "no page");
      benchmark::DoNotOptimize(page);
    }
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
// The page's reply text alone, from a page read once: written straight from
// the rows, and through the JSON tree as before.
void PageText(benchmark::State& state, bool through_tree) {
  auto page = Seeded::get().store().get_items_page(PageRequest{std::nullopt, std::nullopt, 16}, ItemsFilter{});
  check(state, page.has_value(), "no page");
  if (!page) return;
  for (auto _ : state) {
    std::string text;
    if (through_tree) {
      json::append_ascii(text, to_json(*page));
    } else {
      text = ascii_text(*page);
    }
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(PageText, straight, false)->Name("reply/page_text")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageText, tree, true)->Name("reply/page_text_through_tree")->Unit(benchmark::kMicrosecond);

#if TESSARON_COMMAND_PATH
BENCHMARK(CommandPage)->Name("command/get_page")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Handoffs)->Name("command/handoffs")->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(StoreCallPage)->Name("store/get_page_call")->UseRealTime()->Unit(benchmark::kMicrosecond);

// Creates last: they add items to the top of the history.

std::string new_id(const char* prefix, int n) {
  std::string id = prefix + std::to_string(n);
  id.resize(21, '_');
  return id;
}

// The processor time of this thread, in seconds.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processor time of each of the first creates after the reads, and the
// most any create took.
std::vector<double>& create_seconds() {
  static std::vector<double> seconds;
  return seconds;
}

void StoreCreate(benchmark::State& state) {
  static int n = 0;
  auto& store = Seeded::get().store();
  for (auto _ : state) {
    NewItem item;
    item.id = new_id("storecreate", n++);
    item.source = "clipboard";
    item.text = "a copied line of text number " + std::to_string(n);
    const double start = thread_cpu_seconds();
    auto created = store.create_item(item);
    create_seconds().push_back(thread_cpu_seconds() - start);
    check(state, created.has_value(), "create failed");
  }
}

void print_creates() {
  const auto& seconds = create_seconds();
  if (seconds.empty()) return;
  std::printf("\nstore creates after the reads, processor time: first %.2f ms, second %.2f ms, most %.2f ms of %zu\n",
              seconds[0] * 1e3, seconds.size() > 1 ? seconds[1] * 1e3 : 0.0,
              *std::max_element(seconds.begin(), seconds.end()) * 1e3, seconds.size());
}
// One transaction with the row's insert and the arrival counter's step.
void RawCreate(benchmark::State& state) {
  sqlite3* db = Seeded::get().raw();
  Raw begin(db, "BEGIN IMMEDIATE");
  Raw insert(db,
             "INSERT INTO items (id, source, text, created_at, updated_at, rev, arrival_seq) VALUES (?, 'clipboard', ?, "
             "?, ?, ?, (SELECT seq + 1 FROM arrival_clock WHERE id = 1))");
  Raw arrival(db, "UPDATE arrival_clock SET seq = seq + 1 WHERE id = 1");
  Raw commit(db, "COMMIT");
  static int n = 0;
  for (auto _ : state) {
    const std::int64_t now = 1'800'000'000'000 + n;
    char rev[64];
    std::snprintf(rev, sizeof rev, "%013lld-000000-raw", static_cast<long long>(now));
    begin.run();
    insert.bind(1, new_id("rawcreate", n)).bind(2, "a copied line of text number " + std::to_string(n));
    ++n;
    insert.bind(3, now).bind(4, now).bind(5, std::string(rev)).run();
    arrival.run();
    commit.run();
  }
}
// What the store's triggers add to a write: the same raw create of a text of
// about 2 KB on two fresh files of the schema, one without the side tables.
class FreshFile {
 public:
  explicit FreshFile(bool side) : dir_(bench::temp_dir(side ? "create-side" : "create-bare")) {
    const auto path = dir_ / SqliteItemStore::kFileName;
    {
      OpenOptions options;
      options.device_id = "bench";
      auto opened = SqliteItemStore::open(path, options);
      if (!opened) throw std::runtime_error(opened.error().text());
      if (!side) (void)schema::drop_side_tables(opened->connection());
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      throw std::runtime_error("raw open failed");
    }
    sqlite3_exec(db_, "PRAGMA synchronous = FULL; PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  }
  ~FreshFile() {
    sqlite3_close_v2(db_);
    bench::fs::remove_all(dir_);
  }
  sqlite3* db() { return db_; }

 private:
  bench::fs::path dir_;
  sqlite3* db_ = nullptr;
};

void RawCreateFresh(benchmark::State& state, bool side) {
  FreshFile file(side);
  Raw begin(file.db(), "BEGIN IMMEDIATE");
  Raw insert(file.db(),
             "INSERT INTO items (id, source, text, created_at, updated_at, rev, arrival_seq) VALUES (?, 'clipboard', ?, "
             "?, ?, ?, (SELECT seq + 1 FROM arrival_clock WHERE id = 1))");
  Raw arrival(file.db(), "UPDATE arrival_clock SET seq = seq + 1 WHERE id = 1");
  Raw commit(file.db(), "COMMIT");
  std::mt19937 rng(7);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text;
    while (text.size() < 2000) text += bench::words()[rng() % bench::words().size()] + " ";
    const std::int64_t now = 1'800'000'000'000 + n;
    char rev[64];
    std::snprintf(rev, sizeof rev, "%013lld-000000-raw", static_cast<long long>(now));
    state.ResumeTiming();
    begin.run();
    insert.bind(1, new_id("fresh", n++)).bind(2, text).bind(3, now).bind(4, now).bind(5, std::string(rev)).run();
    arrival.run();
    commit.run();
  }
}
BENCHMARK_CAPTURE(RawCreateFresh, side, true)->Name("raw/create_2k_with_side_tables")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RawCreateFresh, bare, false)->Name("raw/create_2k_bare")->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(StoreCreate)->Name("store/create")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RawCreate)->Name("raw/create")->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps the time an iteration of every run took, by name, besides printing
// as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      std::string name = run.benchmark_name();
      for (std::string_view suffix : {"/real_time", "/manual_time"}) {
        if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
      }
      // With --benchmark_repetitions the fastest repetition stands: the
      // machine's other work only ever adds time.
      // Reads run on this thread alone: their CPU time, which other work on
      // the machine does not stretch. The command path waits for other
      // threads and a create for the disk: their real time.
      const bool waits = name.starts_with("command/") || name.starts_with("store/get_page_call") ||
                         name.ends_with("/create");
      const double seconds =
          (waits ? run.real_accumulated_time : run.cpu_accumulated_time) / static_cast<double>(run.iterations);
      auto [it, added] = seconds_.emplace(name, seconds);
      if (!added && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The command path call by call: medians and the spread of the calls.
  static void print_call_medians() {
    const auto& samples = call_samples();
    auto quantile = [](std::vector<double> v, double q) {
      std::sort(v.begin(), v.end());
      return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))] * 1e6;
    };
    const char* names[] = {"command/get_page", "store/get_page_call", "command/handoffs"};
    std::printf("\n%-32s %8s %11s %11s %11s %11s\n", "per call", "calls", "p10", "median", "p90", "p99");
    for (const char* name : names) {
      auto it = samples.find(name);
      if (it == samples.end() || it->second.empty()) continue;
      const auto& v = it->second;
      std::printf("%-32s %8zu %8.1f us %8.1f us %8.1f us %8.1f us\n", name, v.size(), quantile(v, 0.1),
                  quantile(v, 0.5), quantile(v, 0.9), quantile(v, 0.99));
    }
    auto command = samples.find("command/get_page");
    auto store = samples.find("store/get_page_call");
    if (command != samples.end() && store != samples.end() && !command->second.empty() && !store->second.empty()) {
      std::printf("items_get_page beyond the store call, medians: %.1f us (goal <= 150 us)\n",
                  quantile(command->second, 0.5) - quantile(store->second, 0.5));
    }
  }

  void print_ratios() const {
    struct Row {
      const char* label;
      std::string store;
      std::string raw;
      const char* goal;
    };
    const std::vector<Row> rows = {
        {"page by cursor, first", "store/page_cursor_first", "raw/page_cursor_first", "<= 2x"},
        {"page by cursor, 90,000 deep", "store/page_cursor_deep", "raw/page_cursor_deep", "<= 2x"},
        {"page by number, 90,000 deep", "store/page_number_deep", "raw/page_number_deep", "<= 2x"},
        {"totalCount (all live items)", "store/total_count", "raw/total_count", "<= 2 ms"},
        {"filter options: types", "store/options_types", "raw/options_types", "< 20 ms (100k), < 50 ms (1M)"},
        {"filter options: sources", "store/options_sources", "raw/options_sources", "< 20 ms (100k), < 50 ms (1M)"},
        {"filter options: tags", "store/options_tags", "raw/options_tags", "< 20 ms (100k), < 50 ms (1M)"},
        {"total with a tag filter", "store/total_tag", "raw/total_tag", "< 20 ms (100k), < 50 ms (1M)"},
        {"search, rare word", "store/search_rare", "raw/search_rare", "< 5 ms (100k), < 30 ms (1M)"},
        {"search, absent word", "store/search_absent", "raw/search_absent", "< 5 ms (100k), < 30 ms (1M)"},
        {"search, common word", "store/search_common", "raw/search_common", "< 5 ms (100k), < 30 ms (1M)"},
        {"search, phrase of common words", "store/search_phrase", "raw/search_phrase", "no slower than the scan"},
        {"  the same, asked for the first time", "store/search_phrase_first", "raw/search_phrase",
         "(its terms counted)"},
        {"search count, rare word", "store/search_count_rare", "raw/search_count_rare", "(the delete dialog)"},
        {"search, rare (quokka)", "store/search_quokka", "raw/search_quokka", "<= 20 ms (1M)"},
        {"search, absent, common trigrams", "store/search_absent_common", "raw/search_absent_common",
         "<= 20 ms (1M)"},
        {"search, common (lorem), first rows", "store/search_lorem", "raw/search_lorem", "<= 20 ms (1M)"},
        {"search total, common (lorem)", "store/search_count_lorem", "raw/search_count_lorem", "<= 300 ms (1M)"},
        {"items_get_page, command path", "command/get_page", "store/get_page_call", "<= 150 us beyond"},
        {"create (synchronous FULL)", "store/create", "raw/create", ">= 50% of raw"},
        {"create of 2 KB, side tables' cost", "raw/create_2k_with_side_tables", "raw/create_2k_bare",
         "+0.15-0.9 ms"},
    };
    std::printf("\n%-32s %14s %14s %10s   %s\n", "read", "store", "raw", "store/raw", "goal");
    for (const Row& row : rows) {
      auto store = seconds_.find(row.store);
      auto raw = seconds_.find(row.raw);
      if (store == seconds_.end() || raw == seconds_.end()) {
        std::printf("%-32s %14s\n", row.label, "(not run)");
        continue;
      }
      const double s = store->second * 1e6;
      const double r = raw->second * 1e6;
      std::printf("%-32s %11.1f us %11.1f us %9.2fx   %s", row.label, s, r, s / r, row.goal);
      if (row.store.starts_with("command/")) {
        std::printf("   (%.1f us beyond the store call", s - r);
        if (auto handoffs = seconds_.find("command/handoffs"); handoffs != seconds_.end()) {
          std::printf(", %.1f us of it the two hand-offs alone", handoffs->second * 1e6);
        }
        std::printf(")");
      }
      if (row.store == "store/create") std::printf("   (store at %.0f%% of raw)", 100.0 * r / s);
      if (row.store.starts_with("raw/create_2k")) std::printf("   (%+.0f us)", s - r);
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

// The seeded file's pages by what holds them: the side tables (counts and
// search index) against the rest.
void print_file_sizes() {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(Seeded::get().raw(), "SELECT name, SUM(pgsize) FROM dbstat GROUP BY name", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    return;
  }
  double total = 0;
  double search = 0;
  double counts = 0;
  double grams = 0;
  double words = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const double bytes = static_cast<double>(sqlite3_column_int64(stmt, 1));
    total += bytes;
    if (name.starts_with("item_search") || name == "sqlite_autoindex_item_search_keys_1") search += bytes;
    if (name.starts_with("item_grams")) grams += bytes;
    if (name.starts_with("item_word") || name == "sqlite_autoindex_item_words_keys_1") words += bytes;
    if (name == "item_counts") counts += bytes;
  }
  sqlite3_finalize(stmt);
  const double rest = total - search - grams - words - counts;
  std::printf("\n%d items, %d a transaction%s: file %.1f MB; search index %.1f MB (trigrams and keys) + %.1f MB "
              "(grams) + %.1f MB (words), counts %.1f KB; the file is %.2fx what it is without them (%.2fx without "
              "the grams, %.2fx without the words)\n",
              kItems, kChunk, kAnalyze ? " (analyzed)" : " (no ANALYZE)", total / 1e6, search / 1e6, grams / 1e6,
              words / 1e6, counts / 1e3, total / rest, (total - grams) / rest, (total - words) / rest);
  std::printf(
      "the grams and words of the file filled in %.1f s, %d batches of at most 25 ms (median %.1f ms, 99%% within %.1f ms, the "
      "longest %.1f ms)\n",
      Seeded::get().fill_seconds(), Seeded::get().fill_batches(), Seeded::get().fill_ms_at(0.5),
      Seeded::get().fill_ms_at(0.99), Seeded::get().fill_ms_at(1));
}

}  // namespace

int main(int argc, char** argv) {
  // The program's allocator settings, which decide how freed memory goes
  // back to the system.
#if TESSARON_COMMAND_PATH
  program::limit_memory_arenas();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  print_file_sizes();
  print_creates();
  RatioReporter::print_call_medians();
  benchmark::Shutdown();
  return 0;
}
