// Clipboard capture on the real X11 backends:
//   BM_CopyToEvent/text_1KB, BM_CopyToEvent/png_5MB: time from the moment
//     another application (xclip) owns the clipboard to "copyCreated" (the
//     100 ms poll interval included, so about 50 ms of it is waiting);
//   BM_GtkImageCopy/screen_1920x1080: the same for a GTK 3 application's
//     image copy (tools/x11-peer/gtk_image_owner.py: one picture offered
//     under the 14 image targets of GTK's pixbuf savers, each converted on
//     request), with what one capture stores (counters stored_bytes,
//     native_assets, previews). Needs Debian's python3-gi and gir1.2-gtk-3.0;
//   BM_IdleMonitor: CPU time of the process while the monitor polls an
//     unchanged clipboard for 10 s (counter cpu_percent).
// With DISPLAY unset it starts a private Xvfb.

#include <signal.h>
#include <sys/resource.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include "tessaron/app/events.hpp"
#include "tessaron/clipboard_monitor/monitor.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/restart.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/platform/x11/workspace.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;

// What one capture stored: its asset files, by kind.
struct Stored {
  std::uint64_t bytes = 0;
  long native_assets = 0;
  long previews = 0;
};

// Hands captures over from the emitting thread to the waiting benchmark. The mutex guards the
// count and the last result together, so a waiter that sees the new count also finds the assets
// stored with it.
class CountingSink final : public platform::EventSink {
 public:
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    if (name == app::event_name(app::EventKind::copy_created)) {
      Stored stored;
      for (const auto& asset : payload["richContent"]["assets"]) {
        stored.bytes += asset["byteLength"].get<std::uint64_t>();
        // An asset of any kind other than "preview" counts as native.
        ++(asset["kind"] == "preview" ? stored.previews : stored.native_assets);
      }
      std::lock_guard lock(mutex_);
      ++copies_;
      last_ = stored;
      changed_.notify_all();
    }
    return {};
  }
  long copies() {
    std::lock_guard lock(mutex_);
    return copies_;
  }
  Stored last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  // The count is a running total since the rig was built, not a number of new copies. Callers read
  // copies() before they trigger a copy and wait for that value plus one; a capture that arrives
  // before the wait begins is then still seen. Returns false on timeout.
  bool wait_for(long count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return copies_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long copies_ = 0;
  Stored last_;
};

// One display, the backends and a running monitor for the whole binary.
struct Rig {
  // Members are destroyed in reverse order, so a private server declared first outlives the
  // backends connected to it.
  std::unique_ptr<test_support::Xvfb> server;
  std::string display;
  std::filesystem::path dir;
  platform::fake::MainLoop loop;
  CountingSink events;
  platform::fake::Restarter restarter;
  std::shared_ptr<app::AppHandle> app;
  std::shared_ptr<app::state::AppState> state;
  std::shared_ptr<platform::Pasteboard> pasteboard;
  std::jthread monitor;
  // Not empty when the rig is unusable. The constructor then returned early and no monitor runs,
  // so benchmarks check this first.
  std::string error;

  Rig() {
    if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
      display = d;
    } else {
      server = std::make_unique<test_support::Xvfb>();
      display = server->display();
    }
    if (display.empty()) {
      error = "no X display (install Xvfb)";
      return;
    }
    auto pb = platform::x11::Pasteboard::open(display.c_str());
    auto ws = platform::x11::Workspace::open(display.c_str());
    if (!pb || !ws) {
      error = !pb ? pb.error() : ws.error();
      return;
    }
    pasteboard = std::move(*pb);
    // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "capture-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    // The resolver answers XDG_DATA_HOME with the temporary directory and leaves other names
    // unset, which keeps captures out of the user's own data. It holds a pointer to this rig, so
    // the rig must not move.
    app = std::make_shared<app::AppHandle>(app::Platform{loop, events, restarter},
                                           app::paths::Resolver(
                                               [this](const char* name) -> std::optional<std::string> {
                                                 if (std::string_view(name) == "XDG_DATA_HOME") return dir.string();
                                                 return std::nullopt;
                                               },
                                               "app.bench"));
    state = std::make_shared<app::state::AppState>(nullptr);
    state->set_clipboard_integration_enabled(true);
    auto registry = snapshot::registry_from_value(std::nullopt);
    auto shared_registry = std::make_shared<const clipboard_monitor::Registry>(std::move(*registry));
    clipboard_monitor::CaptureServices services{pasteboard, std::shared_ptr<platform::Workspace>(std::move(*ws)), nullptr};
    // Starts last, because the thread reads app and state through this; both must be set by now.
    monitor = std::jthread([this, shared_registry, services](std::stop_token stop) {
      clipboard_monitor::run_clipboard_monitor(app, state, shared_registry, services, std::move(stop));
    });
  }
  ~Rig() {
    // The monitor has to be stopped and joined before app is released and the directory removed,
    // since its thread uses both. After an early return there is no thread to join and dir may be
    // empty.
    monitor.request_stop();
    if (monitor.joinable()) monitor.join();
    app.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // Capture folders are left for the interface; the benchmark removes them.
  void clean() {
    std::error_code ignored;
    std::filesystem::remove_all(dir / "app.bench" / "clipboard", ignored);
  }
};

// Built at the first call, so the display and the monitor start only when a benchmark runs. Later
// benchmarks share the rig and its running count.
Rig& rig() {
  static Rig instance;
  return instance;
}

std::string noise_png(std::uint32_t width, std::uint32_t height) {
  image::Image img;
  img.width = width;
  img.height = height;
  img.layout = image::PixelLayout::rgb;
  img.pixels.resize(std::size_t{width} * height * 3);
  // Random bytes hardly compress, which keeps the PNG near its raw size. The fixed seed gives the
  // same picture in each run.
  std::mt19937 random(1);
  for (auto& p : img.pixels) p = static_cast<std::uint8_t>(random());
  return *image::encode_png(img);
}

void BM_CopyToEvent(benchmark::State& state, const std::string& target, const std::string& data) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  // The child processes take their display from the environment, and a private server's name is
  // not there yet.
  setenv("DISPLAY", r.display.c_str(), 1);
  // Lives outside the loop so that the last owner keeps the clipboard until the next xclip has
  // been captured.
  test_support::Child previous;
  for (auto _ : state) {
    const long before = r.events.copies();
    // The clock starts before xclip is launched, so its start-up is part of the measured time.
    const auto start = std::chrono::steady_clock::now();
    test_support::Child owner = test_support::spawn({"xclip", "-selection", "clipboard", "-i", "-quiet", "-t", target}, data);
    if (!r.events.wait_for(before + 1, 10s)) {
      state.SkipWithError("no copyCreated within 10 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    previous = std::move(owner);  // ends the owner before this one
    r.clean();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

// A screen-like picture that compresses well, as a screenshot or a diagram
// does: flat panels, bars and rows of small marks.
image::Image screen_picture(std::uint32_t width, std::uint32_t height) {
  image::Image img;
  img.width = width;
  img.height = height;
  img.layout = image::PixelLayout::rgb;
  img.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t r = 242, g = 242, b = 245;
      // The order of the tests settles overlaps: the top bar covers the corner it shares with the
      // left panel.
      if (y < 48) {
        r = 40, g = 44, b = 52;
      } else if (x < 280) {
        r = 225, g = 228, b = 235;
      } else if (y % 28 < 12 && x > 320 && x < 1500 && (x / 9 + y / 28) % 11 != 0 && (x % 9) < 7) {
        // Marks are 7 pixels wide in steps of 9 and 12 high in rows of 28. At x = 324, y = 56 the
        // sum is 36 + 2 = 38, and 38 % 11 = 5 draws a mark; at x = 378 it is 42 + 2 = 44, which
        // leaves a gap. The gaps shift by one step per row.
        r = 60, g = 60, b = 70;
      } else if (x > 1560 && x < 1880 && y > 100 && y < 420) {
        // Red rises by one every two rows, from 30 to 30 + 319 / 2 = 189, and so fits a byte.
        r = static_cast<std::uint8_t>(30 + (y - 100) / 2), g = 120, b = 200;
      }
      std::uint8_t* p = &img.pixels[(std::size_t{y} * width + x) * 3];
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  return img;
}

// A GTK application offering one picture under its 14 image targets; each
// iteration has it copy the picture again.
void BM_GtkImageCopy(benchmark::State& state, std::uint32_t width, std::uint32_t height) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  setenv("DISPLAY", r.display.c_str(), 1);
  // Kept outside the folder that clean() removes, so the picture survives the iterations.
  const std::filesystem::path picture = r.dir / "picture.png";
  const std::string png = *image::encode_png(screen_picture(width, height));
  if (!(std::ofstream(picture, std::ios::binary) << png)) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  // Read before the start, because the owner's first copy may be captured before its "ready" line
  // is read.
  const long before_start = r.events.copies();
  test_support::Reading owner =
      test_support::spawn_reading({"/usr/bin/python3", TESSARON_GTK_IMAGE_OWNER, picture.string()});
  if (!owner.child || owner.line(30s) != "ready") {
    state.SkipWithError("the GTK image owner did not start (python3-gi and gir1.2-gtk-3.0 installed?)");
    return;
  }
  // Its first copy is captured before the timed ones.
  if (!r.events.wait_for(before_start + 1, 60s)) {
    state.SkipWithError("no copyCreated within 60 s");
    return;
  }
  r.clean();
  for (auto _ : state) {
    const long before = r.events.copies();
    // The owner is already running, so unlike the xclip case no process start is measured.
    const auto start = std::chrono::steady_clock::now();
    ::kill(owner.child.pid(), SIGUSR1);
    if (!r.events.wait_for(before + 1, 60s)) {
      state.SkipWithError("no copyCreated within 60 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Takes the lines already waiting, without blocking, so the owner's output does not pile up
    // between copies.
    while (owner.line(0ms)) {
    }
    r.clean();
  }
  // Describes the latest capture alone, not a sum over the iterations.
  const Stored stored = r.events.last();
  state.counters["png_bytes"] = static_cast<double>(png.size());
  state.counters["stored_bytes"] = static_cast<double>(stored.bytes);
  state.counters["native_assets"] = static_cast<double>(stored.native_assets);
  state.counters["previews"] = static_cast<double>(stored.previews);
}

void BM_IdleMonitor(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  // User and system time of all threads of this process, in microseconds; child processes such as
  // Xvfb are not included.
  auto cpu = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
  };
  double percent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t cpu_before = cpu();
    std::this_thread::sleep_for(10s);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 20,000 µs of CPU time over 10 s of wall time gives 0.02 / 10 * 100 = 0.2
    // percent. The wall time is measured because a sleep may last longer than asked.
    percent = static_cast<double>(cpu() - cpu_before) / 1e6 / wall * 100.0;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent"] = percent;
}

const std::string kText(1024, 'a');

BENCHMARK_CAPTURE(BM_CopyToEvent, text_1KB, std::string("UTF8_STRING"), kText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// 1290 * 1290 * 3 = 4,992,300 bytes of noise, hence about 5 MB.
BENCHMARK_CAPTURE(BM_CopyToEvent, png_5MB, std::string("image/png"), noise_png(1290, 1290))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_GtkImageCopy, screen_1920x1080, 1920U, 1080U)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_IdleMonitor)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
