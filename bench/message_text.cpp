// Link detection of message texts: ordinary chat lines, and one long word
// (a pasted hash or log line), which must stay linear in its length.
#include <benchmark/benchmark.h>

#include <string>

#include "Views/MessageText.h"

namespace {

void BM_SplitLinksChatLine(benchmark::State& state) {
    const std::string text =
        "Hallo Anna, the plan is at https://intranet.example.org/plans/42?v=3 — see also www.example.de!";
    for (auto _ : state) benchmark::DoNotOptimize(korvel::splitLinks(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLinksChatLine)->Unit(benchmark::kMicrosecond);

void BM_SplitLinksLongWord(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(korvel::splitLinks(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitLinksLongWord)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
