#include "internal/textdiff/sequence_matcher.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qen::textdiff {
namespace {

// Lines occurring this often in a long new list say little about where a run belongs
// (blank lines, lone braces) and would make the search slow.
constexpr std::size_t kPopularMinLength = 200;

bool isPopular(std::size_t count, std::size_t newLength) {
  return newLength >= kPopularMinLength && count > newLength / 100 + 1;
}

struct Range {
  std::size_t alo;
  std::size_t ahi;
  std::size_t blo;
  std::size_t bhi;
};

// Finds the longest run of equal lines in sub-ranges of the two lists. Lines are compared as
// integer ids, and the run lengths of the previous and the current old line live in two flat
// arrays indexed by the new-list position, so no map is built per old line.
class LongestRunFinder {
 public:
  LongestRunFinder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::unordered_map<std::string_view, std::size_t> ids;
    ids.reserve(b.size());
    bIds_.reserve(b.size());
    for (const auto& line : b) {
      bIds_.push_back(ids.try_emplace(line, ids.size()).first->second);
    }
    absentID_ = ids.size();
    aIds_.reserve(a.size());
    for (const auto& line : a) {
      const auto found = ids.find(line);
      aIds_.push_back(found == ids.end() ? absentID_ : found->second);
    }

    // Positions of each id in the new list, ascending, in one array: those of id k are
    // positions_[starts_[k] .. starts_[k + 1]). Popular ids keep an empty slice.
    std::vector<std::size_t> counts(absentID_ + 1, 0);
    for (const auto id : bIds_) ++counts[id];
    starts_.assign(absentID_ + 2, 0);
    for (std::size_t id = 0; id <= absentID_; ++id) {
      const std::size_t kept = isPopular(counts[id], b.size()) ? 0 : counts[id];
      starts_[id + 1] = starts_[id] + kept;
    }
    positions_.resize(starts_[absentID_ + 1]);
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t j = 0; j < bIds_.size(); ++j) {
      const std::size_t id = bIds_[j];
      if (next[id] < starts_[id + 1]) positions_[next[id]++] = j;
    }

    previous_.assign(b.size(), Cell{});
    current_.assign(b.size(), Cell{});
  }

  Match Find(const Range& r) {
    std::size_t bestA = r.alo;
    std::size_t bestB = r.blo;
    std::size_t bestSize = 0;

    // Skipping one row number keeps cells written by an earlier call from reading as the
    // previous row of this one.
    ++row_;
    for (std::size_t i = r.alo; i < r.ahi; ++i) {
      ++row_;
      std::swap(previous_, current_);
      const std::size_t id = aIds_[i];
      const auto first = positions_.begin() + static_cast<std::ptrdiff_t>(starts_[id]);
      const auto last = positions_.begin() + static_cast<std::ptrdiff_t>(starts_[id + 1]);
      for (auto it = std::lower_bound(first, last, r.blo); it != last && *it < r.bhi; ++it) {
        const std::size_t j = *it;
        std::size_t length = 1;
        if (j > r.blo && previous_[j - 1].row == row_ - 1) length = previous_[j - 1].length + 1;
        current_[j] = Cell{length, row_};
        if (length > bestSize) {
          bestA = i + 1 - length;
          bestB = j + 1 - length;
          bestSize = length;
        }
      }
    }

    // The run found contains no popular line; it grows over equal lines of any kind.
    while (bestA > r.alo && bestB > r.blo && aIds_[bestA - 1] == bIds_[bestB - 1]) {
      --bestA;
      --bestB;
      ++bestSize;
    }
    while (bestA + bestSize < r.ahi && bestB + bestSize < r.bhi &&
           aIds_[bestA + bestSize] == bIds_[bestB + bestSize]) {
      ++bestSize;
    }
    return Match{bestA, bestB, bestSize};
  }

 private:
  struct Cell {
    std::size_t length = 0;
    std::size_t row = 0;  // the row that wrote the cell; 0 means never written
  };

  std::vector<std::size_t> aIds_;
  std::vector<std::size_t> bIds_;
  std::size_t absentID_ = 0;  // the id of old lines the new list does not have
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> positions_;
  std::vector<Cell> previous_;
  std::vector<Cell> current_;
  std::size_t row_ = 0;
};

}  // namespace

std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
  LongestRunFinder finder(a, b);
  std::vector<Match> found;
  // An explicit stack: a long input with many changes would nest too deep for recursion.
  std::vector<Range> pending{Range{0, a.size(), 0, b.size()}};
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    const Match m = finder.Find(r);
    if (m.size == 0) continue;
    found.push_back(m);
    if (r.alo < m.a && r.blo < m.b) pending.push_back(Range{r.alo, m.a, r.blo, m.b});
    if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) {
      pending.push_back(Range{m.a + m.size, r.ahi, m.b + m.size, r.bhi});
    }
  }
  std::sort(found.begin(), found.end(), [](const Match& x, const Match& y) { return x.a < y.a; });

  std::vector<Match> blocks;
  for (const Match& m : found) {
    if (!blocks.empty() && blocks.back().a + blocks.back().size == m.a &&
        blocks.back().b + blocks.back().size == m.b) {
      blocks.back().size += m.size;
    } else {
      blocks.push_back(m);
    }
  }
  blocks.push_back(Match{a.size(), b.size(), 0});
  return blocks;
}

}  // namespace qen::textdiff
