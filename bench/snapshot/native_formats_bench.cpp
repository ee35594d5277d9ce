// The native-format handlers on a large HTML copy: about 1 MB of HTML with
// 200 embedded PNG images, as a web page copied with its pictures (the
// first 128 become previews, the snapshot's asset limit).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "tessaron/copy-detection/capture.hpp"
#include "tessaron/copy-detection/services/native_format/registry.hpp"
#include "tessaron/copy-detection/services/native_format/shared.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/text/base64.hpp"

namespace nf = tessaron::copy_detection::services::native_format;
namespace model = tessaron::clipboard::model;

namespace {

std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  tessaron::image::Image image{w, h, tessaron::image::PixelLayout::rgba, {}};
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return tessaron::image::encode_png(image).value();
}

const std::string& large_html() {
  static const std::string html = [] {
    std::string out = "<html><body>";
    const std::string paragraph =
        "<p class=\"body\" style=\"margin:0\">Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do "
        "eiusmod tempor <a href=\"https://example.com/a?b=c\">incididunt</a> ut labore et dolore magna aliqua.</p>\n";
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

struct Folder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("tessaron-bench-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() { std::filesystem::remove_all(path); }
  void clear() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
};

void BM_CaptureLargeHtmlCopy(benchmark::State& state) {
  const std::string& html = large_html();
  auto registry = nf::registry::registry_from_value(std::nullopt);
  const std::vector<nf::contract::Flavor> flavors = {
      {"public.html", html, model::FormatStatus::captured},
      {"public.utf8-plain-text", nf::shared::strip_markup(html), model::FormatStatus::captured}};
  const std::vector<std::string> types = {"public.html", "public.utf8-plain-text"};
  Folder folder;
  for (auto _ : state) {
    std::vector<model::ClipboardAsset> assets;
    nf::contract::LocalAssets local;
    nf::contract::DerivedFields derived;
    auto ok = nf::capture_item(*registry, types, flavors, folder.path, assets, local, derived);
    std::uint64_t used = 0;
    auto item = tessaron::copy_detection::capture::item_from_derived({}, std::move(derived), used);
    benchmark::DoNotOptimize(item);
    if (!ok || assets.size() != 128) {
      state.SkipWithError(ok ? ("made " + std::to_string(assets.size()) + " previews").c_str() : ok.error().c_str());
      break;
    }
    state.PauseTiming();
    folder.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_CaptureLargeHtmlCopy)->Unit(benchmark::kMillisecond);

void BM_FindDataImages(benchmark::State& state) {
  const std::string& html = large_html();
  for (auto _ : state) benchmark::DoNotOptimize(nf::shared::find_data_image_values(html));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_FindDataImages)->Unit(benchmark::kMillisecond);

void BM_StripMarkup(benchmark::State& state) {
  const std::string& html = large_html();
  for (auto _ : state) benchmark::DoNotOptimize(nf::shared::strip_markup(html));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_StripMarkup)->Unit(benchmark::kMillisecond);

void BM_RewriteImageSources(benchmark::State& state) {
  const std::string& html = large_html();
  const std::vector<std::optional<std::string>> replacements(200, std::string("tessaron-asset:abcdefghijklmnopqrstu"));
  for (auto _ : state) benchmark::DoNotOptimize(nf::shared::rewrite_image_sources(html, replacements));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_RewriteImageSources)->Unit(benchmark::kMillisecond);

}  // namespace
