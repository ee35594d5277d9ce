// A soak of the command surface: 10,000 mixed commands in bursts of 64 from
// four concurrent callers, each caller sending a whole burst at once and
// waiting for all of its answers before the next. The mix: item writes and
// reads on a real database (items_create, items_get_page, items_get_total,
// items_list_tags, items_get_filter_options), the three session-token
// commands on the session's keyring (a private gnome-keyring-daemon on a bus
// of its own when one can be started, else the in-memory keyring) and an
// inline command of the main thread.
//
//   BM_CommandsSoak: counters commands_per_s; unanswered (no answer within
//     60 s of its burst; 0 expected); rejected (answers that were
//     rejections; 0 expected); p50_ms, p99_ms and max_ms of each class
//     (store_, token_, main_); task_threads_peak; process_threads_end; and
//     real_keyring (1 when the session's keyring served the token commands).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessaron/bench/history_seed.hpp"
#include "tessaron/bench/items_core.hpp"
#include "tessaron/bench/process.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/platform/fake/vault.hpp"
#include "tessaron/platform/secret_service/keyring.hpp"
#include "tessaron/test-support/keyring.hpp"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kCommands = 10'000;
constexpr int kBurst = 64;
constexpr int kCallers = 4;
constexpr auto kPatience = std::chrono::seconds(60);

struct Call {
  const char* cls;
  std::string command;
  Json args;
};

// The i-th command of the mix.
Call mixed(int i) {
  std::string id = "soak" + std::to_string(i);
  id.resize(21, '_');
  switch (i % 10) {
    case 0:
    case 1: return {"store", "items_create", {{"item", {{"id", id}, {"source", "clipboard"}, {"text", "soak copy " + id}}}}};
    case 2:
    case 3: return {"store", "items_get_page", {{"request", {{"limit", 16}}}, {"filter", Json::object()}}};
    case 4: return {"store", "items_get_total", {{"filter", Json::object()}}};
    case 5: return {"store", "items_list_tags", Json::object()};
    case 6: return {"token", "get_session_token", Json::object()};
    case 7: return {"token", "set_session_token", {{"token", "token " + id}}};
    case 8: return {"token", i % 20 == 8 ? "delete_session_token" : "get_session_token", Json::object()};
    default: return {"main", "set_source_attribution_enabled", {{"enabled", i % 2 == 0}}};
  }
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_CommandsSoak(benchmark::State& state) {
  auto keyring_session = std::make_unique<test_support::KeyringSession>();
  const bool real_keyring = keyring_session->ready();
  std::shared_ptr<platform::Keyring> keyring;
  if (real_keyring) keyring = std::make_shared<platform::secret_service::Keyring>();
  else keyring = std::make_shared<platform::fake::Keyring>();

  const auto dir = bench::temp_dir("commands-soak");
  {
    items_store_sqlite::OpenOptions options;
    options.device_id = "bench";
    auto store = items_store_sqlite::SqliteItemStore::open(dir / "tessaron.db", options);
    bench::seed_history(store->connection(), 10'000);
  }
  std::shared_ptr<credentials::Installation> vault;
  auto core = std::make_unique<bench::ItemsCore>(dir, [&](app::Core& c) { vault = credentials::install(c, keyring); });

  std::mutex mutex;
  std::map<std::string, std::vector<double>> latencies;
  std::map<std::string, int> rejections;
  std::atomic<int> next{0}, unanswered{0}, rejected{0};

  for (auto _ : state) {
    const auto started = Clock::now();
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&] {
        for (;;) {
          const int first = next.fetch_add(kBurst);
          if (first >= kCommands) return;
          const int count = std::min(kBurst, kCommands - first);
          std::vector<std::pair<const char*, std::future<std::pair<app::Answer, double>>>> burst;
          for (int i = first; i < first + count; ++i) {
            Call call = mixed(i);
            auto promise = std::make_shared<std::promise<std::pair<app::Answer, double>>>();
            burst.emplace_back(call.cls, promise->get_future());
            const auto sent = Clock::now();
            core->core().invoke(app::Invocation{std::move(call.command), std::move(call.args), "main",
                                                app::Responder([promise, sent](app::Answer a) {
                                                  const double ms =
                                                      std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                                                  promise->set_value({std::move(a), ms});
                                                })});
          }
          const auto deadline = Clock::now() + kPatience;
          for (auto& [cls, answer] : burst) {
            if (answer.wait_until(deadline) != std::future_status::ready) {
              ++unanswered;
              continue;
            }
            auto [a, ms] = answer.get();
            std::lock_guard lock(mutex);
            if (a.kind == app::Answer::Kind::rejection || a.kind == app::Answer::Kind::none) {
              ++rejected;
              ++rejections[std::string(cls) + ": " + a.value.dump()];
            }
            latencies[cls].push_back(ms);
          }
        }
      });
    }
    for (auto& caller : callers) caller.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.counters["commands_per_s"] = kCommands / seconds;
  }
  state.counters["unanswered"] = unanswered.load();
  state.counters["rejected"] = rejected.load();
  for (const auto& [text, count] : rejections) std::fprintf(stderr, "rejected %d times: %s\n", count, text.c_str());
  for (const auto& [cls, values] : latencies) {
    state.counters[cls + "_p50_ms"] = percentile(values, 0.50);
    state.counters[cls + "_p99_ms"] = percentile(values, 0.99);
    state.counters[cls + "_max_ms"] = percentile(values, 1.0);
  }
  state.counters["task_threads_peak"] = static_cast<double>(core->core().handle()->tasks().peak_thread_count());
  state.counters["process_threads_end"] = static_cast<double>(bench::process_status("Threads:"));
  state.counters["real_keyring"] = real_keyring ? 1 : 0;

  vault->stop();
  core.reset();
  keyring_session.reset();
  bench::fs::remove_all(dir);
}
BENCHMARK(BM_CommandsSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
