#include "internal/textdiff/sequence_matcher.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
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
    // Ids in order of first appearance in the new list, from one open-addressing table: a
    // node-based map spent most of its time chasing pointers on long inputs.
    constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
    struct Slot {
      std::size_t hash = 0;
      std::size_t first = 0;  // where the line first appears in the new list
      std::size_t id = kEmpty;
    };
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * b.size()));
    std::vector<Slot> table(capacity);
    const std::hash<std::string_view> hasher;
    auto slotFor = [&](std::string_view line, std::size_t hash) -> Slot& {
      std::size_t at = hash & (capacity - 1);
      while (table[at].id != kEmpty && (table[at].hash != hash || b[table[at].first] != line)) {
        at = (at + 1) & (capacity - 1);
      }
      return table[at];
    };
    std::size_t nextID = 0;
    bIds_.reserve(b.size());
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t hash = hasher(b[j]);
      Slot& slot = slotFor(b[j], hash);
      if (slot.id == kEmpty) slot = Slot{hash, j, nextID++};
      bIds_.push_back(slot.id);
    }
    absentID_ = nextID;
    aIds_.reserve(a.size());
    for (const auto& line : a) {
      const Slot& slot = slotFor(line, hasher(line));
      aIds_.push_back(slot.id == kEmpty ? absentID_ : slot.id);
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

  // Appends runs of a minimal edit script for the range. Lines that occur on one side of
  // the range only can never be matched; setting them aside first leaves the search only
  // the lines that can, which makes changed lines cost nothing when they are unique.
  void MatchByEdits(const Range& r, std::vector<Match>& found) {
    if (seenInA_.empty()) {
      seenInA_.assign(absentID_ + 1, 0);
      seenInB_.assign(absentID_ + 1, 0);
    }
    ++stamp_;
    for (std::size_t j = r.blo; j < r.bhi; ++j) seenInB_[bIds_[j]] = stamp_;
    for (std::size_t i = r.alo; i < r.ahi; ++i) seenInA_[aIds_[i]] = stamp_;
    Side a;
    Side b;
    for (std::size_t i = r.alo; i < r.ahi; ++i) {
      if (seenInB_[aIds_[i]] == stamp_) a.add(aIds_[i], i);
    }
    for (std::size_t j = r.blo; j < r.bhi; ++j) {
      if (seenInA_[bIds_[j]] == stamp_) b.add(bIds_[j], j);
    }

    struct Part {
      std::size_t x0, x1, y0, y1;
    };
    std::vector<Part> parts{Part{0, a.ids.size(), 0, b.ids.size()}};
    while (!parts.empty()) {
      Part p = parts.back();
      parts.pop_back();
      std::size_t same = 0;
      while (p.x0 + same < p.x1 && p.y0 + same < p.y1 && a.ids[p.x0 + same] == b.ids[p.y0 + same]) {
        ++same;
      }
      emitRun(a, b, p.x0, p.y0, same, found);
      p.x0 += same;
      p.y0 += same;
      same = 0;
      while (p.x0 < p.x1 - same && p.y0 < p.y1 - same &&
             a.ids[p.x1 - same - 1] == b.ids[p.y1 - same - 1]) {
        ++same;
      }
      emitRun(a, b, p.x1 - same, p.y1 - same, same, found);
      p.x1 -= same;
      p.y1 -= same;
      if (p.x0 == p.x1 || p.y0 == p.y1) continue;
      const auto split = middleSnake(a.ids, b.ids, p.x0, p.x1, p.y0, p.y1);
      if (!split || (split->first == p.x0 && split->second == p.y0) ||
          (split->first == p.x1 && split->second == p.y1)) {
        continue;
      }
      parts.push_back(Part{p.x0, split->first, p.y0, split->second});
      parts.push_back(Part{split->first, p.x1, split->second, p.y1});
    }
  }

 private:
  // The lines of one side of a range that the other side also has: their ids and where
  // they stand in the whole list.
  struct Side {
    std::vector<std::size_t> ids;
    std::vector<std::size_t> positions;
    void add(std::size_t id, std::size_t position) {
      ids.push_back(id);
      positions.push_back(position);
    }
  };

  // Equal lines x .. x + length of `a` and y .. y + length of `b`, as runs of neighbours in
  // the whole lists.
  static void emitRun(const Side& a, const Side& b, std::size_t x, std::size_t y,
                      std::size_t length, std::vector<Match>& found) {
    for (std::size_t k = 0; k < length; ++k) {
      const std::size_t i = a.positions[x + k];
      const std::size_t j = b.positions[y + k];
      if (!found.empty() && found.back().a + found.back().size == i &&
          found.back().b + found.back().size == j) {
        ++found.back().size;
      } else {
        found.push_back(Match{i, j, 1});
      }
    }
  }

  // A point where a shortest edit path through ids a[x0, x1) and b[y0, y1) ends a forward
  // snake that meets the reverse search: both halves around it have shortest paths that
  // join into one (Myers 1986, the linear-space refinement). The range starts and ends
  // with a difference; nullopt when nothing in it is equal.
  static std::optional<std::pair<std::size_t, std::size_t>> middleSnake(
      const std::vector<std::size_t>& a, const std::vector<std::size_t>& b, std::size_t x0,
      std::size_t x1, std::size_t y0, std::size_t y1) {
    using I = std::ptrdiff_t;
    const I n = static_cast<I>(x1 - x0);
    const I m = static_cast<I>(y1 - y0);
    const I maxD = (n + m + 1) / 2;
    const I offset = maxD;
    const I length = 2 * maxD + 2;
    std::vector<I> forward(static_cast<std::size_t>(length), -1);
    std::vector<I> reverse(static_cast<std::size_t>(length), -1);
    auto at = [](std::vector<I>& v, I k) -> I& { return v[static_cast<std::size_t>(k)]; };
    auto aAt = [&](I x) { return a[x0 + static_cast<std::size_t>(x)]; };
    auto bAt = [&](I y) { return b[y0 + static_cast<std::size_t>(y)]; };
    auto point = [&](I x, I y) {
      return std::make_pair(x0 + static_cast<std::size_t>(x), y0 + static_cast<std::size_t>(y));
    };
    at(forward, offset + 1) = 0;
    at(reverse, offset + 1) = 0;
    const I delta = n - m;
    // With an odd delta the forward search meets the reverse one, else the reverse meets it.
    const bool forwardMeets = delta % 2 != 0;
    I k1start = 0;
    I k1end = 0;
    I k2start = 0;
    I k2end = 0;
    for (I d = 0; d < maxD; ++d) {
      for (I k = -d + k1start; k <= d - k1end; k += 2) {
        const I ko = offset + k;
        I x = (k == -d || (k != d && at(forward, ko - 1) < at(forward, ko + 1)))
                  ? at(forward, ko + 1)
                  : at(forward, ko - 1) + 1;
        I y = x - k;
        while (x < n && y < m && aAt(x) == bAt(y)) {
          ++x;
          ++y;
        }
        at(forward, ko) = x;
        if (x > n) {
          k1end += 2;
        } else if (y > m) {
          k1start += 2;
        } else if (forwardMeets) {
          const I other = offset + delta - k;
          if (other >= 0 && other < length && at(reverse, other) != -1 &&
              x >= n - at(reverse, other)) {
            return point(x, y);
          }
        }
      }
      for (I k = -d + k2start; k <= d - k2end; k += 2) {
        const I ko = offset + k;
        I x = (k == -d || (k != d && at(reverse, ko - 1) < at(reverse, ko + 1)))
                  ? at(reverse, ko + 1)
                  : at(reverse, ko - 1) + 1;
        I y = x - k;
        while (x < n && y < m && aAt(n - x - 1) == bAt(m - y - 1)) {
          ++x;
          ++y;
        }
        at(reverse, ko) = x;
        if (x > n) {
          k2end += 2;
        } else if (y > m) {
          k2start += 2;
        } else if (!forwardMeets) {
          const I other = offset + delta - k;
          if (other >= 0 && other < length && at(forward, other) != -1) {
            const I fx = at(forward, other);
            const I fy = offset + fx - other;
            if (fx >= n - x) return point(fx, fy);
          }
        }
      }
    }
    return std::nullopt;
  }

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
  // Per id, the last range (by stamp) whose old or new side holds it.
  std::vector<std::size_t> seenInA_;
  std::vector<std::size_t> seenInB_;
  std::size_t stamp_ = 0;
};

}  // namespace

std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
  return MatchingBlocks(a, b, MatchBudget{});
}

std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b, const MatchBudget& budget) {
  LongestRunFinder finder(a, b);
  const std::size_t limit = budget.baseWork + budget.workPerLine * (a.size() + b.size());
  std::size_t work = 0;
  std::vector<Match> found;
  // An explicit stack: a long input with many changes would nest too deep for recursion.
  std::vector<Range> pending{Range{0, a.size(), 0, b.size()}};
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    const std::size_t cost = (r.ahi - r.alo) + (r.bhi - r.blo);
    if (work + cost > limit) {
      finder.MatchByEdits(r, found);
      continue;
    }
    work += cost;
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
