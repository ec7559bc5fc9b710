/*
 * Times UnifiedDiff with Google Benchmark on three input shapes: distinct lines with scattered
 * edits, code-like text full of repeated "}" and blank lines, and a small 60-line document. Each
 * benchmark builds its texts once, outside the timed loop, and reports old lines processed as its
 * item count.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "internal/textdiff/unified_diff.h"

namespace qen::textdiff {
namespace {

struct Texts {
  std::vector<std::string> a;
  std::vector<std::string> b;
};

// Code-like text: mostly distinct lines, with a blank line and a closing brace after every few
// lines, so both are far above the popularity threshold.
std::vector<std::string> codeLike(std::size_t length) {
  std::vector<std::string> lines;
  lines.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    // Slots 6 and 7 of every 8 are "}" and a blank line, so each occurs length / 8 times, e.g.
    // 12500 times in 100000 lines.
    if (i % 8 == 6) {
      lines.emplace_back("}\n");
    } else if (i % 8 == 7) {
      lines.emplace_back("\n");
    } else {
      lines.push_back(fmt::format("    statement({});\n", i));
    }
  }
  return lines;
}

// `edits` changes at random places: a line replaced, deleted or inserted.
Texts withEdits(std::vector<std::string> a, std::size_t edits) {
  // A fixed seed edits the same places on every run, so timings compare.
  std::mt19937 rng(42);
  // The braced initialisers run in order, so `a` is copied into t.a before it is moved into t.b.
  Texts t{a, std::move(a)};
  for (std::size_t k = 0; k < edits; ++k) {
    // The range is rebuilt for each edit because deletions and insertions change b's size.
    std::uniform_int_distribution<std::size_t> where(0, t.b.size() - 1);
    const std::size_t at = where(rng);
    const auto pos = t.b.begin() + static_cast<std::ptrdiff_t>(at);
    // k % 3 cycles through replace, delete and insert, so 300 edits give 100 of each.
    switch (k % 3) {
      case 0:
        *pos = fmt::format("    edited({});\n", k);
        break;
      case 1:
        t.b.erase(pos);
        break;
      default:
        t.b.insert(pos, fmt::format("    added({});\n", k));
        break;
    }
  }
  return t;
}

std::vector<std::string> distinctLines(std::size_t length) {
  std::vector<std::string> lines;
  lines.reserve(length);
  for (std::size_t i = 0; i < length; ++i) lines.push_back(fmt::format("line {}\n", i));
  return lines;
}

void runDiff(benchmark::State& state, const Texts& t) {
  for (auto _ : state) {
    auto diff = UnifiedDiff(t.a, t.b, {"accepted", "local"});
    benchmark::DoNotOptimize(diff);
  }
  // Items are iterations times old lines, so the reported rate reads as lines per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.a.size()));
}

void BM_ScatteredEdits(benchmark::State& state) {
  const auto t = withEdits(distinctLines(static_cast<std::size_t>(state.range(0))),
                           static_cast<std::size_t>(state.range(1)));
  runDiff(state, t);
}
BENCHMARK(BM_ScatteredEdits)->Args({100000, 300})->Unit(benchmark::kMillisecond);

void BM_RepeatedLines(benchmark::State& state) {
  const auto t = withEdits(codeLike(static_cast<std::size_t>(state.range(0))),
                           static_cast<std::size_t>(state.range(1)));
  runDiff(state, t);
}
// The 400-line input stays small; the 100000-line one matches BM_ScatteredEdits in size, with
// repeated lines instead of distinct ones.
BENCHMARK(BM_RepeatedLines)->Args({400, 10})->Args({100000, 300})->Unit(benchmark::kMillisecond);

void BM_SmallDocument(benchmark::State& state) {
  const auto t = withEdits(codeLike(60), 4);
  runDiff(state, t);
}
BENCHMARK(BM_SmallDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qen::textdiff
