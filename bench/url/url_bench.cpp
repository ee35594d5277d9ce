/*
 * Times URL parsing and form-query decoding on fixed inputs, passing each result to DoNotOptimize
 * so that the optimizer cannot drop the call being measured.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <tessaron/url/url.hpp>

namespace {

using tessaron::url::parse;

const std::vector<std::string> kTypical = {
    "https://example.com/",
    "https://www.example.org/articles/2024/05/how-to?utm_source=news&utm_medium=email#section-2",
    "http://127.0.0.1:53682/callback?code=4/0AbCdEf&state=0123456789abcdef0123456789abcdef",
    "https://bucket.s3.us-east-1.amazonaws.example/items/abc123/asset-01.png",
    "mailto:someone@example.com?subject=Hello",
    "file:///Users/someone/Documents/report%20final.pdf",
};

void BM_ParseTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& input : kTypical) benchmark::DoNotOptimize(parse(input));
  }
  // One iteration parses the whole list, so 1,000 iterations count as 6,000 items and the rate
  // reads as URLs per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTypical.size()));
}
BENCHMARK(BM_ParseTypical);

void BM_ParseInternational(benchmark::State& state) {
  // Non-ASCII letters stand in host, path and query, since the URL standard encodes a host
  // differently from the rest.
  for (auto _ : state) benchmark::DoNotOptimize(parse("https://bücher.example/straße?q=ü"));
}
BENCHMARK(BM_ParseInternational);

void BM_ParseRelative(benchmark::State& state) {
  auto base = parse("https://example.com/a/b/c/d?q#f");
  for (auto _ : state) benchmark::DoNotOptimize(parse("../../x/./y?z", &*base));
}
BENCHMARK(BM_ParseRelative);

void BM_FormQuery(benchmark::State& state) {
  // Holds both escape forms, %2F and plus signs for spaces.
  const std::string query = "code=4%2F0AbCdEf+g&state=0123456789abcdef0123456789abcdef&scope=a+b+c";
  for (auto _ : state) benchmark::DoNotOptimize(tessaron::url::parse_form_urlencoded(query));
}
BENCHMARK(BM_FormQuery);

}  // namespace
