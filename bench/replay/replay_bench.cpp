// Replay of stored copies, from the kept files to the pasteboard:
//   BM_ReplayImage/<board>: the 5 MB PNG read, decoded under the limits,
//     converted to RGBA and written (encoded again as PNG);
//   BM_ReplayHtml/<board>: a snapshot of 500 KB of HTML and its text,
//     checked, resolved from the kept files and written;
// <board> is "memory" (the in-memory pasteboard: our own work only) or
// "x11" (the X11 backend, including a second client reading every written
// byte back, INCR transfers included). With DISPLAY unset a private Xvfb is
// started.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include "tessaron/replay/pasteboard_write.hpp"
#include "tessaron/replay/replay.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace {

using namespace tessaron;
namespace fs = std::filesystem;
using namespace snapshot;

struct Rig {
  fs::path root;
  std::unique_ptr<test_support::Xvfb> server;
  std::unique_ptr<platform::x11::Pasteboard> writer;
  std::unique_ptr<platform::x11::Pasteboard> reader;
  platform::fake::Pasteboard memory;
  replay::ClipboardContent html;
  std::size_t png_bytes = 0;

  Rig() {
    std::string pattern = (fs::temp_directory_path() / "tessaron-replay-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "copies" / "item");

    // Noise does not compress: about 5 MB of PNG.
    image::Image noise{1150, 1150, image::PixelLayout::rgba, {}};
    noise.pixels.resize(std::size_t{noise.width} * noise.height * 4);
    std::mt19937 random(3);
    for (auto& p : noise.pixels) p = static_cast<std::uint8_t>(random());
    const std::string png = *image::encode_png(noise);
    png_bytes = png.size();
    std::ofstream(root / "copies/item/img", std::ios::binary) << png;

    std::string markup;
    while (markup.size() < 500 * 1024) markup += "<p>Row <b>" + std::to_string(markup.size()) + "</b> of the table</p>\n";
    const std::string text = "Row of the table";
    std::ofstream(root / "copies/item/html", std::ios::binary) << markup;
    std::ofstream(root / "copies/item/text", std::ios::binary) << text;
    RichClipboardContent rich;
    rich.items.push_back({{{"public.html", FormatStatus::captured, "html"},
                           {"public.utf8-plain-text", FormatStatus::captured, "text"}},
                          text.substr(0, 10),
                          std::nullopt,
                          {},
                          std::nullopt});
    rich.assets = {{"html", AssetKind::native, std::string(kNativeContentType), markup.size()},
                   {"text", AssetKind::native, std::string(kNativeContentType), text.size()}};
    html.rich_content = rich;
    html.text = text;
    html.local_assets = {{"html", "copies/item/html"}, {"text", "copies/item/text"}};

    const char* display = std::getenv("DISPLAY");
    std::string name = display != nullptr ? display : "";
    if (name.empty()) {
      server = std::make_unique<test_support::Xvfb>();
      name = server->display();
    }
    if (name.empty()) return;
    auto w = platform::x11::Pasteboard::open(name.c_str());
    auto r = platform::x11::Pasteboard::open(name.c_str());
    if (w && r) {
      writer = std::move(*w);
      reader = std::move(*r);
    }
  }
  ~Rig() { fs::remove_all(root); }

  platform::Pasteboard* board(int which) {
    return which == 0 ? static_cast<platform::Pasteboard*>(&memory) : writer.get();
  }
  // The whole of every written type, as another client reads it.
  std::size_t read_back() {
    std::size_t total = 0;
    for (auto& item : reader->items())
      for (const auto& type : item->types())
        if (auto data = item->data(type, 64 << 20); data && data->bytes) total += data->bytes->size();
    return total;
  }
};

Rig& rig() {
  static Rig instance;
  return instance;
}

void BM_ReplayImage(benchmark::State& state) {
  auto& r = rig();
  auto* board = r.board(static_cast<int>(state.range(0)));
  if (board == nullptr) return state.SkipWithError("no X display");
  for (auto _ : state) {
    auto image = replay::load_clipboard_image("item:item/img", r.root, {});
    if (!image) return state.SkipWithError(image.error().c_str());
    auto count = replay::write_image_rgba(*board, image->width, image->height, image->pixels);
    if (!count) return state.SkipWithError(count.error().c_str());
    if (board != &r.memory) benchmark::DoNotOptimize(r.read_back());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(r.png_bytes));
}
BENCHMARK(BM_ReplayImage)->ArgName("x11")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReplayHtml(benchmark::State& state) {
  auto& r = rig();
  auto* board = r.board(static_cast<int>(state.range(0)));
  if (board == nullptr) return state.SkipWithError("no X display");
  for (auto _ : state) {
    auto snapshot = replay::resolve_snapshot(r.html, replay::ReplayMode::original, r.root);
    if (!snapshot) return state.SkipWithError(snapshot.error().c_str());
    auto count = replay::write_snapshot(*board, *snapshot);
    if (!count) return state.SkipWithError(count.error().c_str());
    if (board != &r.memory) benchmark::DoNotOptimize(r.read_back());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 500 * 1024));
}
BENCHMARK(BM_ReplayHtml)->ArgName("x11")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
