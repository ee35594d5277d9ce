// Matching cost of the pattern engine and of a whole classification.
//
// The pathological patterns would take exponential time in a backtracking
// matcher; here the time per unit of text should stay flat as the text grows
// (compare the items_per_second column across lengths).

#include <benchmark/benchmark.h>

#include <string>

#include "tessaron/classify/classify.hpp"
#include "tessaron/classify/pattern.hpp"

namespace {

using tessaron::classify::ClassifyInput;
using tessaron::classify::determine_item_type;
using tessaron::classify::Regex;

void run_pattern(benchmark::State& state, const char* pattern, char16_t fill) {
  const auto re = Regex::compile(pattern, "");
  if (!re) {
    state.SkipWithError(re.error().c_str());
    return;
  }
  const std::u16string text(static_cast<std::size_t>(state.range(0)), fill);
  for (auto _ : state) benchmark::DoNotOptimize(re->matches(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_AlternationStar(benchmark::State& state) { run_pattern(state, "(?:a|a)*b", u'a'); }
void BM_NestedStar(benchmark::State& state) { run_pattern(state, "(?:a*)*b", u'a'); }
void BM_NestedPlusAnchored(benchmark::State& state) { run_pattern(state, "^(?:a+)+$", u'a'); }
void BM_CountedRepeat(benchmark::State& state) { run_pattern(state, "(?:a|b){1,50}c", u'a'); }
void BM_LookaheadPerPosition(benchmark::State& state) { run_pattern(state, "a(?=a*b)", u'a'); }

BENCHMARK(BM_AlternationStar)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK(BM_NestedStar)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK(BM_NestedPlusAnchored)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK(BM_CountedRepeat)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);
// A lookahead that reads to the end of the text from every position is the one
// quadratic shape; the classifier's patterns only look one unit ahead.
BENCHMARK(BM_LookaheadPerPosition)->RangeMultiplier(4)->Range(1 << 8, 1 << 12)->Complexity(benchmark::oNSquared);

void classify(benchmark::State& state, std::string text) {
  ClassifyInput in;
  in.text = text;
  for (auto _ : state) benchmark::DoNotOptimize(determine_item_type(in));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Joins pieces with append (operator+ chains trip a false -Wrestrict in g++ 12).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto p : parts) out.append(p);
  return out;
}

BENCHMARK_CAPTURE(classify, prose, repeat("The quick brown fox jumps over the lazy dog. ", 20));
BENCHMARK_CAPTURE(classify, long_prose, repeat("The quick brown fox jumps over the lazy dog. ", 20'000));
BENCHMARK_CAPTURE(classify, url, std::string("https://example.com/some/path?query=1&other=two#section"));
BENCHMARK_CAPTURE(classify, fenced_code, join({"```ts\n", repeat("const value = compute(1, 2);\n", 200), "```"}));
BENCHMARK_CAPTURE(classify, json_object, join({"{", repeat("\"key\": [1, 2, {\"n\": null}], ", 500), "\"end\": true}"}));
BENCHMARK_CAPTURE(classify, html, join({"<div class=\"a\">", repeat("<p>Some <b>bold</b> text</p>", 500), "</div>"}));
BENCHMARK_CAPTURE(classify, markup_without_close, join({"<p>", repeat("x", 100'000)}));

}  // namespace
