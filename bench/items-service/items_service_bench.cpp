// Command round trips through the permission check, the dispatcher, the task
// runtime and the store's blocking pool, on a store of 100,000 items.

#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "tessaron/bench/history_seed.hpp"
#include "tessaron/bench/items_core.hpp"

namespace {

using namespace tessaron;

// Turns asynchronous commands into blocking calls, so that one benchmark iteration is one full
// round trip. The single instance seeds its database on first use, ahead of the timed loops, and
// both benchmarks then run against it, so items created by one stay in the store for the other.
class Service {
 public:
  static Service& get() {
    static Service instance;
    return instance;
  }

  app::Answer call(std::string command, nlohmann::json args) {
    // Shared with the responder, so the promise outlives this call if get() returns while
    // set_value is still finishing on another thread.
    auto promise = std::make_shared<std::promise<app::Answer>>();
    auto future = promise->get_future();
    core_->core().invoke(app::Invocation{std::move(command), std::move(args), "main",
                                   app::Responder([promise](app::Answer a) { promise->set_value(std::move(a)); })});
    return future.get();
  }

 private:
  Service() : dir_(bench::temp_dir("service")) {
    {
      // Seed the database first, through a store of its own.
      items_store_sqlite::OpenOptions options;
      options.device_id = "bench";
      // This store is closed at the end of the block, before ItemsCore is given the same
      // directory.
      auto store = items_store_sqlite::SqliteItemStore::open(dir_ / "tessaron.db", options);
      bench::seed_history(store->connection(), 100'000);
    }
    core_ = std::make_unique<bench::ItemsCore>(dir_);
  }

  // Declared before core_, so the core is destroyed first.
  bench::fs::path dir_;
  std::unique_ptr<bench::ItemsCore> core_;
};

void GetPage(benchmark::State& state) {
  auto& service = Service::get();
  const nlohmann::json args = {{"request", {{"limit", 16}}}, {"filter", nlohmann::json::object()}};
  for (auto _ : state) {
    auto answer = service.call("items_get_page", args);
    if (answer.kind != app::Answer::Kind::reply_text) state.SkipWithError(answer.value.dump().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GetPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Create(benchmark::State& state) {
  auto& service = Service::get();
  // Static because the library may call this function several times with growing iteration counts,
  // and ids must not repeat. For n = 42 the id is "bench42" and 14 underscores.
  static int n = 0;
  for (auto _ : state) {
    std::string id = "bench" + std::to_string(n++);
    id.resize(21, '_');
    auto answer = service.call("items_create", {{"item", {{"id", id}, {"source", "clipboard"}, {"text", "copied text"}}}});
    if (answer.kind != app::Answer::Kind::reply) state.SkipWithError(answer.value.dump().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Create)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
