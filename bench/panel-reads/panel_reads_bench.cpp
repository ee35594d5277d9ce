// The reads the history panel sends, as it sends them, through the program's
// command path on one seeded file: for each scope the panel uses (the Inbox,
// one named collection, two collections, every collection while searching)
// the list's first page, the Filters popover's three menus and the tabs'
// totals, and each filter the popover makes (a tag, an application, an
// origin, a type, a date range, a tag and a type) with its page, its tab
// total and its count of hidden arrivals. Then the reads side by side: the
// Inbox's first page alone (back to back, and asked at the pace of the next
// one but without the count), and asked while a total of a common word runs,
// and a copy stored alone (back to back, and at that pace) and while a scoped
// menu or that total runs, and both while a total that reads every text
// runs (of a letter in too many words for the word index); after the runs
// the same as a table with the goals.
//
// The file is the one store_reads_bench seeds (TESSARON_BENCH_ITEMS,
// TESSARON_BENCH_ANALYZE, TESSARON_BENCH_CHUNK and TESSARON_BENCH_SEEDS
// mean the same here, and a file kept by either serves the other), its
// search indexes filled before anything is timed (a filled file is kept
// beside it under a name of its own):
//
//   TESSARON_BENCH_ITEMS=1000000 TESSARON_BENCH_ANALYZE=0 TESSARON_BENCH_CHUNK=1
//   TESSARON_BENCH_SEEDS=<folder> build/bin/panel_reads_bench
//
// (one command line); TESSARON_BENCH_RUNS sets the runs of each read (5).
//
// Every call is timed from its sending on the main thread to its reply
// there; a read that the program answers with a rejection fails its run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessaron/bench/history_seed.hpp"
#include "tessaron/bench/items_core.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/time.hpp"

namespace {

using namespace tessaron;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

using bench::env_int;
const int kItems = env_int("TESSARON_BENCH_ITEMS", 100'000);
const bool kAnalyze = env_int("TESSARON_BENCH_ANALYZE", 1) != 0;
const int kChunk = env_int("TESSARON_BENCH_CHUNK", 50'000);

// A word most of the seeded texts hold.
constexpr const char* kCommonWord = "meeting";
// A letter nearly every text holds, in more words than the word index
// answers for: its total reads the texts, the longest count left.
constexpr const char* kCommonLetter = "e";

std::string collection_id(int n) {
  std::string id = "collection" + std::to_string(n);
  id.resize(21, '_');
  return id;
}

// A call sent from the main loop; its reply's arrival there.
struct Sent {
  std::shared_future<std::pair<double, bool>> reply;
  // Seconds from sending to the reply, and whether it was no rejection.
  std::pair<double, bool> wait() const { return reply.get(); }
};

class Panel {
 public:
  static Panel& get() {
    static Panel instance;
    return instance;
  }

  Sent send(std::string command, Json args) {
    auto done = std::make_shared<std::promise<std::pair<double, bool>>>();
    Sent sent{done->get_future().share()};
    core_->loop().post([this, done, command = std::move(command), args = std::move(args)]() mutable {
      const auto start = Clock::now();
      core_->core().invoke(app::Invocation{
          std::move(command), std::move(args), "main", app::Responder([this, done, start](app::Answer answer) {
            const bool ok = answer.kind == app::Answer::Kind::reply || answer.kind == app::Answer::Kind::reply_text;
            if (!ok) std::fprintf(stderr, "rejected: %s\n", answer.value.dump().c_str());
            core_->loop().post([done, start, ok] {
              done->set_value({std::chrono::duration<double>(Clock::now() - start).count(), ok});
            });
          })});
    });
    return sent;
  }

  std::pair<double, bool> call(std::string command, Json args) { return send(std::move(command), std::move(args)).wait(); }

  std::string new_item_id() {
    std::string id = "panel" + std::to_string(next_item_++);
    id.resize(21, '_');
    return id;
  }

  ~Panel() {
    core_.reset();
    bench::fs::remove_all(dir_);
  }

 private:
  Panel() : dir_(bench::temp_dir("panel-reads")) {
    const auto file = dir_ / items_store_sqlite::SqliteItemStore::kFileName;
    bench::seed_filled_store_file(file, kItems, kAnalyze, kChunk);
    core_ = std::make_unique<bench::ItemsCore>(dir_);
  }

  bench::fs::path dir_;
  std::unique_ptr<bench::ItemsCore> core_;
  int next_item_ = 0;
};

// The scopes of the panel, as the list's filter and as the menus' request.
struct Scope {
  const char* name;
  Json filter;   // the collection part of the list's filter
  Json options;  // the collection part of a menu's request
};

std::vector<Scope> scopes() {
  return {
      {"inbox", {{"collection", {{"id", "default"}}}}, {{"collection", "default"}}},
      {"collection", {{"collection", {{"id", collection_id(0)}}}}, {{"collection", collection_id(0)}}},
      {"two_collections",
       {{"collections", Json::array({{{"id", collection_id(0)}}, {{"id", collection_id(1)}}})}},
       {{"collections", Json::array({collection_id(0), collection_id(1)})}}},
  };
}

Json merged(Json a, const Json& b) {
  for (const auto& [key, value] : b.items()) a[key] = value;
  return a;
}

// The filters the popover makes, without their scope.
std::vector<std::pair<const char*, Json>> narrowing_filters() {
  // The newest 30% of the history.
  const std::string since =
      items_store_sqlite::time::format_iso(1'600'000'000'000 + std::int64_t{kItems} * 700);
  // The rewind timeline's window: from 30% to 60% of the history back.
  const std::string window_since =
      items_store_sqlite::time::format_iso(1'600'000'000'000 + std::int64_t{kItems} * 400);
  const std::string window_before =
      items_store_sqlite::time::format_iso(1'600'000'000'000 + std::int64_t{kItems} * 700);
  return {
      {"tag", {{"tags", {"tag3"}}}},
      // tag3 is in no named collection of the seed, tag0 in the first one;
      // tag0 and the type link are both in the Inbox but never together.
      {"tag0", {{"tags", {"tag0"}}}},
      {"tag0_and_link", {{"tags", {"tag0"}}, {"types", {"link"}}}},
      {"range_window", {{"range", {{"since", window_since}, {"before", window_before}}}}},
      {"range_window_and_type", {{"range", {{"since", window_since}, {"before", window_before}}}, {"types", {"code"}}}},
      {"app", {{"sources", Json::array({{{"kind", "app"}, {"id", "com.browser"}}})}}},
      {"origin", {{"sources", Json::array({{{"kind", "origin"}, {"id", "manual"}}})}}},
      {"type", {{"types", {"code"}}}},
      {"range", {{"range", {{"since", since}}}}},
      {"tag_and_type", {{"tags", {"tag3"}}, {"types", {"link"}}}},
  };
}

// Each call's seconds by benchmark name (repetitions added together), for
// the medians of the summary.
std::map<std::string, std::vector<double>>& calls() {
  static std::map<std::string, std::vector<double>> seconds;
  return seconds;
}

// The benchmark running now (set as it starts).
std::string& running_name() {
  static std::string name;
  return name;
}

void record(benchmark::State& state, double seconds) {
  state.SetIterationTime(seconds);
  calls()[running_name()].push_back(seconds);
}

// Times one call a run; a rejection fails the run.
void Timed(benchmark::State& state, std::string command, Json args) {
  auto& panel = Panel::get();
  for (auto _ : state) {
    auto [seconds, ok] = panel.call(command, args);
    if (!ok) {
      state.SkipWithError("rejected");
      return;
    }
    record(state, seconds);
  }
}

Json page_args(const Json& filter) { return {{"request", Json::object()}, {"filter", filter}}; }

// A read asked while a long one (sent `lead` before it) runs; waits for the
// long one before the next run, so that each run finds it running alone.
void Beside(benchmark::State& state, std::string long_command, Json long_args, std::string command,
            std::function<Json()> args) {
  auto& panel = Panel::get();
  for (auto _ : state) {
    Sent running = panel.send(long_command, long_args);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto [seconds, ok] = panel.call(command, args());
    (void)running.wait();
    if (!ok) {
      state.SkipWithError("rejected");
      return;
    }
    record(state, seconds);
  }
}

// A read asked as Beside asks it, without the long one: a short read first,
// then the same lead. A read asked right after another finds the caches
// warm and costs a fraction of one asked after a pause, as the panel asks
// its pages and as Beside asks them (a copy's write too); the read or copy
// beside a long one is compared with this.
void AfterPause(benchmark::State& state, std::string first_command, Json first_args, std::string command,
                std::function<Json()> args) {
  auto& panel = Panel::get();
  for (auto _ : state) {
    (void)panel.call(first_command, first_args);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto [seconds, ok] = panel.call(command, args());
    if (!ok) {
      state.SkipWithError("rejected");
      return;
    }
    record(state, seconds);
  }
}

Json copy_args() {
  return {{"item", {{"id", Panel::get().new_item_id()}, {"source", "clipboard"}, {"text", "a copy made while reading"}}}};
}

// The least time an iteration took, by benchmark name.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      std::string name = run.benchmark_name();
      if (auto at = name.find("/iterations:"); at != std::string::npos) name.resize(at);
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_summary() const {
    auto ms = [&](const std::string& name) -> std::string {
      auto it = seconds_.find(name);
      if (it == seconds_.end()) return "(not run)";
      char text[32];
      std::snprintf(text, sizeof text, "%.2f ms", it->second * 1e3);
      return text;
    };
    auto ratio = [&](const std::string& a, const std::string& b) -> std::string {
      auto x = seconds_.find(a);
      auto y = seconds_.find(b);
      if (x == seconds_.end() || y == seconds_.end() || y->second <= 0) return "";
      char text[32];
      std::snprintf(text, sizeof text, "%.2fx", x->second / y->second);
      return text;
    };
    std::printf("\n%d items, %d a transaction%s\n", kItems, kChunk, kAnalyze ? " (analyzed)" : " (no ANALYZE)");
    std::printf("%-44s %12s %12s %8s %s\n", "read", "time", "alone", "ratio", "goal");
    std::printf("%-44s %12s\n", "slowest scoped menu", slowest("menu/").c_str());
    std::printf("%-44s %12s\n", "slowest page", slowest("page/").c_str());
    std::printf("%-44s %12s\n", "slowest tab total", slowest("total/").c_str());
    const std::pair<const char*, const char*> beside[] = {
        {"beside/page_during_count", "beside/page_after_pause"},
        {"beside/copy_during_menu", "beside/copy_after_pause"},
        {"beside/copy_during_count", "beside/copy_after_pause"},
        {"beside/page_during_scan", "beside/page_after_pause"},
        {"beside/copy_during_scan", "beside/copy_after_pause"},
    };
    for (const auto& [during, alone] : beside) {
      std::printf("%-44s %12s %12s %8s %s\n", during, ms(during).c_str(), ms(alone).c_str(), ratio(during, alone).c_str(),
                  "<= 2x");
    }
    // The same call by call: a loaded machine's waits for a CPU move the
    // means far more than the medians.
    std::printf("\n%-44s %8s %10s %10s %10s %10s\n", "call by call", "calls", "p10", "median", "p90", "longest");
    for (const auto& [name, seconds] : calls()) {
      if (!name.starts_with("beside/")) continue;
      std::vector<double> sorted = seconds;
      std::sort(sorted.begin(), sorted.end());
      auto at = [&](double share) { return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))] * 1e3; };
      std::printf("%-44s %8zu %7.3f ms %7.3f ms %7.3f ms %7.3f ms\n", name.c_str(), sorted.size(), at(0.1), at(0.5),
                  at(0.9), at(1));
    }
  }

 private:
  std::string slowest(std::string_view prefix) const {
    const std::pair<const std::string, double>* worst = nullptr;
    for (const auto& entry : seconds_) {
      if (entry.first.starts_with(prefix) && (worst == nullptr || entry.second > worst->second)) worst = &entry;
    }
    if (worst == nullptr) return "(not run)";
    char text[160];
    std::snprintf(text, sizeof text, "%.2f ms  (%s)", worst->second * 1e3, worst->first.c_str());
    return text;
  }

  std::map<std::string, double> seconds_;
};

void register_all() {
  const int runs = env_int("TESSARON_BENCH_RUNS", 5);
  auto add = [runs](const std::string& name, auto&& fn, auto&&... args) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                   running_name() = name;
                                   fn(state, args...);
                                 })
        ->UseManualTime()
        ->Iterations(runs)
        ->Unit(benchmark::kMillisecond);
  };
  const Json search = {{"search", kCommonWord}};
  for (const Scope& scope : scopes()) {
    const std::string s = scope.name;
    add("page/" + s, Timed, "items_get_page", page_args(scope.filter));
    for (const char* dimension : {"types", "sources", "tags"}) {
      add("menu/" + s + "/" + dimension, Timed, "items_get_filter_options",
          Json{{"request", merged({{"dimension", dimension}}, scope.options)}});
    }
    add("total/" + s, Timed, "items_get_total", Json{{"filter", scope.filter}});
    for (const auto& [name, narrowing] : narrowing_filters()) {
      const Json filter = merged(narrowing, scope.filter);
      add("page/" + s + "/" + name, Timed, "items_get_page", page_args(filter));
      add("total/" + s + "/" + name, Timed, "items_get_total", Json{{"filter", filter}});
      add("hidden/" + s + "/" + name, Timed, "items_count_hidden_arrivals",
          Json{{"filter", filter}, {"since", kItems - 100}});
    }
  }
  // While searching the scope is every collection: the menus unscoped, each
  // tab's total of the search.
  for (const char* dimension : {"types", "sources", "tags"}) {
    add(std::string("menu/all/") + dimension, Timed, "items_get_filter_options",
        Json{{"request", {{"dimension", dimension}}}});
  }
  add("total/all", Timed, "items_get_total", Json{{"filter", Json::object()}});

  const Json inbox = scopes()[0].filter;
  const Json inbox_page = page_args(inbox);
  const Json count = {{"filter", search}};
  const Json menu = {{"request", {{"dimension", "sources"}, {"collection", "default"}}}};
  add("beside/page_alone", Timed, "items_get_page", inbox_page);
  add("beside/page_after_pause", AfterPause, "items_arrival_mark", Json::object(), "items_get_page",
      std::function<Json()>([inbox_page] { return inbox_page; }));
  add("beside/page_during_count", Beside, "items_get_total", count, "items_get_page",
      std::function<Json()>([inbox_page] { return inbox_page; }));
  add("beside/copy_alone", [](benchmark::State& state) {
    auto& panel = Panel::get();
    for (auto _ : state) {
      auto [seconds, ok] = panel.call("items_create", copy_args());
      if (!ok) return state.SkipWithError("rejected");
      record(state, seconds);
    }
  });
  add("beside/copy_after_pause", AfterPause, "items_arrival_mark", Json::object(), "items_create",
      std::function<Json()>(copy_args));
  add("beside/copy_during_menu", Beside, "items_get_filter_options", menu, "items_create",
      std::function<Json()>(copy_args));
  add("beside/copy_during_count", Beside, "items_get_total", count, "items_create", std::function<Json()>(copy_args));
  const Json scan = {{"filter", {{"search", kCommonLetter}}}};
  add("beside/page_during_scan", Beside, "items_get_total", scan, "items_get_page",
      std::function<Json()>([inbox_page] { return inbox_page; }));
  add("beside/copy_during_scan", Beside, "items_get_total", scan, "items_create", std::function<Json()>(copy_args));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
