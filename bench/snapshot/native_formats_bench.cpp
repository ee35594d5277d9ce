// The native-format handlers on a large HTML copy: about 1 MB of HTML with
// 200 embedded PNG images, as a web page copied with its pictures (the
// first 128 become previews, the snapshot's asset limit).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "tessaron/snapshot/derived_budget.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "tessaron/snapshot/format_helpers.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/text/base64.hpp"

namespace snapshot = tessaron::snapshot;

namespace {

// Measures the work done on a copied web page with many embedded pictures, first as a whole
// capture into a folder and then as three of the text passes on their own: finding the data
// images, stripping the markup and rewriting the image sources. All of them share one HTML string,
// built on first use from generated PNGs and filler paragraphs, and report throughput by its size.
// The capture benchmark writes to a folder of its own and empties it between rounds.
std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  tessaron::image::Image image{w, h, tessaron::image::PixelLayout::rgba, {}};
  image.pixels.resize(std::size_t{w} * h * 4);
  // A repeatable pattern in which the seed shifts every byte, so the 200 pictures all differ: byte
  // 10 is 54 with seed 0 and 59 with seed 5.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return tessaron::image::encode_png(image).value();
}

const std::string& large_html() {
  static const std::string html = [] {
    std::string out = "<html><body>";
    const std::string paragraph =
        "<p class=\"body\" style=\"margin:0\">Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do "
        "eiusmod tempor <a href=\"https://example.com/a?b=c\">incididunt</a> ut labore et dolore magna aliqua.</p>\n";
    // After picture i the text is filled up to at least (i + 1) * 5,000 bytes, which spaces the
    // pictures through the page and brings the whole to about 1 MB.
    for (int i = 0; i < 200; ++i) {
      out += "<figure><img alt=\"figure " + std::to_string(i) + "\" src=\"data:image/png;base64," +
             tessaron::text::base64_encode(png_of(32, 24, static_cast<std::uint8_t>(i))) + "\"></figure>\n";
      while (out.size() < static_cast<std::size_t>(i + 1) * 5'000) out += paragraph;
    }
    out += "</body></html>";
    return out;
  }();
  return html;
}

// Owns a temporary folder named after the process, from construction until it goes out of scope.
struct Folder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("tessaron-bench-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() { std::filesystem::remove_all(path); }
  // Removes and recreates the folder, so each capture starts with an empty one that exists.
  void clear() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
};

void BM_CaptureLargeHtmlCopy(benchmark::State& state) {
  const std::string& html = large_html();
  auto registry = snapshot::registry_from_value(std::nullopt);
  const std::vector<snapshot::Flavor> flavors = {
      {"public.html", html, snapshot::FormatStatus::captured},
      {"public.utf8-plain-text", snapshot::strip_markup(html), snapshot::FormatStatus::captured}};
  const std::vector<std::string> types = {"public.html", "public.utf8-plain-text"};
  Folder folder;
  for (auto _ : state) {
    // Fresh for each round: assets kept from the round before would add to the count checked
    // below.
    std::vector<snapshot::ClipboardAsset> assets;
    snapshot::LocalAssets local;
    snapshot::DerivedFields derived;
    auto ok = snapshot::capture_item(*registry, types, flavors, folder.path, assets, local, derived);
    std::uint64_t used = 0;
    auto item = snapshot::item_from_derived({}, std::move(derived), used);
    benchmark::DoNotOptimize(item);
    // 200 pictures go in and exactly 128 assets must come out, so a capture that stopped early or
    // passed the limit is not reported as a valid time.
    if (!ok || assets.size() != 128) {
      state.SkipWithError(ok ? ("made " + std::to_string(assets.size()) + " previews").c_str() : ok.error().c_str());
      break;
    }
    // Deleting the files of the round is not part of a capture, so the clock stands still
    // meanwhile.
    state.PauseTiming();
    folder.clear();
    state.ResumeTiming();
  }
  // Counts the HTML only; the plain text flavor made from it is left out of the throughput.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_CaptureLargeHtmlCopy)->Unit(benchmark::kMillisecond);

void BM_FindDataImages(benchmark::State& state) {
  const std::string& html = large_html();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::find_data_image_values(html));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_FindDataImages)->Unit(benchmark::kMillisecond);

void BM_StripMarkup(benchmark::State& state) {
  const std::string& html = large_html();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::strip_markup(html));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_StripMarkup)->Unit(benchmark::kMillisecond);

void BM_RewriteImageSources(benchmark::State& state) {
  const std::string& html = large_html();
  // One replacement for each of the 200 pictures, all set, so the rewriting has a new source for
  // every image.
  const std::vector<std::optional<std::string>> replacements(200, std::string("tessaron-asset:abcdefghijklmnopqrstu"));
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::rewrite_image_sources(html, replacements));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_RewriteImageSources)->Unit(benchmark::kMillisecond);

}  // namespace
