/*
 * Measures with Google Benchmark how long a document of managed blocks takes to parse and render,
 * and how long a manifest takes to validate, render and parse. Each input is large, generated, and
 * built once outside the timed loop. The document input mixes user text, near-miss "<qen:"
 * fragments and 20,000 blocks. The manifest input holds 20,000 instructions and prompts, grouped
 * into profiles of ten. A failed step marks the run with SkipWithError instead of aborting it.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "internal/agentsfile/document.h"
#include "internal/agentsfile/manifest.h"

namespace qen::agentsfile {
namespace {

constexpr int kEntries = 20000;

// About 20 MB: 20,000 blocks of about 1 KB, each with user text around it.
std::string largeAgentsFile() {
  const std::string body(960, 'x');
  std::string content = "# Project rules\n\n";
  for (int i = 0; i < kEntries; ++i) {
    // Neither "<qen:not a tag>" nor the bare "<qen:" before the line break is a start tag, because
    // a space or line break ends the name before any ">". The parser must therefore scan past
    // both, so the text segments are not trivial.
    content += fmt::format(
        "Notes {} <qen:not a tag> <qen:\n\n<qen:block-{}>\n# Block {}\n\n{}\n"
        "</qen:block-{}>\n\n",
        i, i, i, body, i);
  }
  return content;
}

Manifest largeManifest() {
  Manifest m = NewManifest();
  for (int i = 0; i < kEntries; ++i) {
    // Ten consecutive instructions share one profile. For i = 0..9 the profile is "profile-0",
    // pushed when i % 10 == 0, so Profiles.back() is always the current i's profile and the push
    // on the next line never reaches an empty vector; 2,000 profiles result.
    const std::string profile = fmt::format("profile-{}", i / 10);
    const std::string name = fmt::format("instruction-{}", i);
    m.Instructions.push_back({name, i % 3 == 0, {profile}});
    if (i % 10 == 0) m.Profiles.push_back({profile, {}});
    m.Profiles.back().Instructions.push_back(name);
    m.Prompts.push_back({fmt::format("prompt-{}", i), fmt::format(".qen-prompts/p-{}.md", i)});
  }
  return m;
}

void BM_DocumentParse(benchmark::State& state) {
  const std::string content = largeAgentsFile();
  for (auto _ : state) {
    Result<Document> doc = Document::Parse(content);
    if (!doc.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  // Iterations times the file size lets the report show throughput as well as time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);

void BM_DocumentRender(benchmark::State& state) {
  // Parsed once and dereferenced unchecked, so only Render is timed.
  const Result<Document> doc = Document::Parse(largeAgentsFile());
  for (auto _ : state) {
    std::string text = doc->Render();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DocumentRender)->Unit(benchmark::kMillisecond);

void BM_ManifestValidate(benchmark::State& state) {
  const Manifest shuffled = largeManifest();
  for (auto _ : state) {
    // The copy happens inside the loop, so every iteration validates the same starting manifest,
    // and the copy's cost is timed along with validate.
    Manifest m = shuffled;
    qen::Status s = m.validate();
    if (!s.ok()) state.SkipWithError(s.error().Text().c_str());
  }
}
BENCHMARK(BM_ManifestValidate)->Unit(benchmark::kMillisecond);

void BM_ManifestRender(benchmark::State& state) {
  const Manifest m = largeManifest();
  for (auto _ : state) {
    Result<std::string> text = m.Render();
    if (!text.ok()) state.SkipWithError(text.error().Text().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ManifestRender)->Unit(benchmark::kMillisecond);

void BM_ManifestParse(benchmark::State& state) {
  // The render result is dereferenced without a check, so the parse loop assumes rendering
  // succeeded.
  const std::string text = *largeManifest().Render();
  for (auto _ : state) {
    Result<Manifest> m = ParseManifest(text);
    if (!m.ok()) state.SkipWithError(m.error().Text().c_str());
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ManifestParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qen::agentsfile
