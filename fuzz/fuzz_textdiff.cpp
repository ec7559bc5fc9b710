// The unified diff: for any two texts, the diff of their lines applied to the first gives
// back the second exactly, whatever the context size. The lines as strings and as views give
// the same diff, and the matcher gives the same blocks whichever width it numbers lines in,
// on both of its paths (longest runs, edit script).
//
// Input: the old text, a NUL byte, the new text (no NUL: the new text is empty).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/textdiff/patch.h"
#include "internal/textdiff/sequence_matcher.h"
#include "internal/textdiff/unified_diff.h"

namespace {

// Lines as qen diffs them: each ends in "\n", one is added to a last line without it.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(std::string(text.substr(start)) + "\n");
      break;
    }
    out.emplace_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return out;
}

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_textdiff: %s\n--- diff ---\n%.*s\n--- end ---\n", what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::vector<std::string> a = lines(input.substr(0, split));
  const std::vector<std::string> b =
      lines(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
  const std::vector<std::string_view> aViews = qen::textdiff::LineViews(a);
  const std::vector<std::string_view> bViews = qen::textdiff::LineViews(b);
  for (const qen::textdiff::MatchBudget budget :
       {qen::textdiff::MatchBudget{}, qen::textdiff::MatchBudget{0, 0},
        qen::textdiff::MatchBudget{std::size_t{1} << 40, 0}, qen::textdiff::MatchBudget{8, 1}}) {
    const std::vector<qen::textdiff::Match> blocks = qen::textdiff::MatchingBlocks(a, b, budget);
    for (const int bits : {16, 32, 64}) {
      if (qen::textdiff::detail::MatchingBlocksWithIndexBits(aViews, bViews, budget, bits) !=
          blocks) {
        fail("the index widths give different blocks", std::to_string(bits));
      }
    }
    const std::string fromStrings = qen::textdiff::UnifiedDiff(a, b, blocks, {"a", "b", 3});
    if (qen::textdiff::UnifiedDiff(aViews, bViews, blocks, {"a", "b", 3}) != fromStrings) {
      fail("lines as views give a different diff", fromStrings);
    }
  }
  for (const std::size_t context : {0UL, 3UL}) {
    const std::string diff = qen::textdiff::UnifiedDiff(a, b, {"accepted/x", "local/x", context});
    if (diff.empty() != (a == b)) fail("an empty diff for different texts or the reverse", diff);
    auto patched = qen::textdiff::detail::ApplyUnifiedDiff(a, diff);
    if (!patched) fail(patched.error().Text().c_str(), diff);
    if (*patched != b) fail("the patched text differs from the new text", diff);
  }
  return 0;
}
