#include "internal/textdiff/sequence_matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

std::uint64_t load64(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint64_t load32(const char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// A hash of a line's bytes, read eight at a time: the lines of long texts are hashed once
// each, and the standard hash reads them byte by byte in its tail and mixes more than a
// table with its own equality check needs. The last word overlaps the one before it rather
// than being assembled byte by byte; the length mixed in first keeps such texts apart.
std::uint64_t lineHash(std::string_view line) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  const char* p = line.data();
  const std::size_t n = line.size();
  std::uint64_t h = static_cast<std::uint64_t>(n) * kMultiplier;
  auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) mix(load64(p + at));
    mix(load64(p + n - 8));
  } else if (n >= 4) {
    mix(load32(p) | (load32(p + n - 4) << 32));
  } else if (n > 0) {
    mix(static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  h ^= h >> 32;
  h *= kMultiplier;
  return h ^ (h >> 29);
}

// Finds the longest run of equal lines in sub-ranges of the two lists. Lines are compared as
// integer ids; an old line with one match in the range keeps its run in locals, and one with
// several writes its run lengths into flat arrays indexed by the new-list position, so no map
// is built per old line. `Index` numbers lines and ids: 32 bits halve the memory of every
// table whenever the lists allow it.
template <typename Index>
class LongestRunFinder {
 public:
  LongestRunFinder(std::span<const std::string_view> a, std::span<const std::string_view> b) {
    numberLines(a, b);

    // Positions of each id in the new list, ascending, in one array: those of id k are
    // positions_[starts_[k] .. starts_[k + 1]). Popular ids keep an empty slice.
    std::vector<Index> counts(absentID_ + 1, 0);
    for (const Index id : bIds_) ++counts[id];
    starts_.assign(absentID_ + 2, 0);
    for (std::size_t id = 0; id <= absentID_; ++id) {
      const Index kept = isPopular(counts[id], b.size()) ? 0 : counts[id];
      starts_[id + 1] = static_cast<Index>(starts_[id] + kept);
    }
    positions_.resize(starts_[absentID_ + 1]);
    // `counts` becomes the next free place of each id's slice.
    std::copy(starts_.begin(), starts_.end() - 1, counts.begin());
    for (std::size_t j = 0; j < bIds_.size(); ++j) {
      const Index id = bIds_[j];
      if (counts[id] < starts_[id + 1]) positions_[counts[id]++] = static_cast<Index>(j);
    }

    // The one position of each old line that has exactly one, for the search's fast path.
    soles_.resize(aIds_.size());
    for (std::size_t i = 0; i < aIds_.size(); ++i) {
      const Index id = aIds_[i];
      const std::size_t count = starts_[id + 1] - starts_[id];
      soles_[i] = count == 1 ? positions_[starts_[id]] : count == 0 ? kNoMatch : kSeveral;
    }

    previous_.assign(b.size(), Cell{});
    current_.assign(b.size(), Cell{});
  }

  Match Find(const Range& r) {
    std::size_t bestA = r.alo;
    std::size_t bestB = r.blo;
    std::size_t bestSize = 0;

    // Row numbers only grow; should they run out, forgetting every cell costs one pass.
    if (std::size_t{row_} > std::size_t{std::numeric_limits<Index>::max()} - (r.ahi - r.alo) - 2) {
      std::fill(previous_.begin(), previous_.end(), Cell{});
      std::fill(current_.begin(), current_.end(), Cell{});
      row_ = 0;
    }
    // Skipping one row number keeps cells written by an earlier call from reading as the
    // previous row of this one, whichever of the two arrays they are in. The loop works on
    // local copies of the members: stores into the cells could otherwise alias them.
    auto row = static_cast<Index>(row_ + 1);
    // The cells of the last row with several matches, and the array the next such row writes.
    Cell* written = previous_.data();
    Cell* spare = current_.data();
    const Index* positions = positions_.data();
    const Index* starts = starts_.data();
    const Index* aIds = aIds_.data();
    const Index* soles = soles_.data();
    // A row with one match in the range, the usual case, keeps it here instead of in the
    // cells: the next row then needs no cell to know the run it continues.
    Index soleRow = 0;
    std::size_t soleJ = 0;
    Index soleLength = 0;
    // The length of the run that ends at the previous row and new-list position j - 1.
    auto runBefore = [&](std::size_t j) -> Index {
      if (j == r.blo) return 0;
      if (soleRow == row - 1) return soleJ + 1 == j ? soleLength : 0;
      return written[j - 1].row == row - 1 ? written[j - 1].length : 0;
    };
    auto take = [&](std::size_t i, std::size_t j, Index length) {
      if (length > bestSize) {
        bestA = i + 1 - length;
        bestB = j + 1 - length;
        bestSize = length;
      }
    };
    auto takeSole = [&](std::size_t i, std::size_t j) {
      const auto length = static_cast<Index>(runBefore(j) + 1);
      soleRow = row;
      soleJ = j;
      soleLength = length;
      take(i, j, length);
    };
    for (std::size_t i = r.alo; i < r.ahi; ++i) {
      ++row;
      const Index sole = soles[i];
      if (sole < kSeveral) {
        if (sole >= r.blo && sole < r.bhi) takeSole(i, sole);
        continue;
      }
      if (sole == kNoMatch) continue;
      const Index id = aIds[i];
      const Index* it = positions + starts[id];
      const Index* last = positions + starts[id + 1];
      if (*it < r.blo) {
        it = std::lower_bound(it, last, r.blo);
        if (it == last) continue;
      }
      if (*it >= r.bhi) continue;
      if (it + 1 == last || it[1] >= r.bhi) {
        takeSole(i, *it);
        continue;
      }
      // Several matches: only such rows write cells.
      for (; it != last && *it < r.bhi; ++it) {
        const std::size_t j = *it;
        const auto length = static_cast<Index>(runBefore(j) + 1);
        spare[j] = Cell{length, row};
        take(i, j, length);
      }
      std::swap(written, spare);
    }
    row_ = row;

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
  // Gives every line its id, in order of first appearance in the new list; old lines the
  // new list lacks share absentID_. One open-addressing table serves both lists: a
  // node-based map spent most of its time chasing pointers on long inputs.
  void numberLines(std::span<const std::string_view> a, std::span<const std::string_view> b) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * b.size()));
    const std::size_t mask = capacity - 1;
    std::vector<Slot> table(capacity);
    std::vector<Index> firstOfID;  // where each id first appears in the new list
    // The slot holding the line, or the empty slot where it belongs.
    auto slotFor = [&](std::string_view line, std::uint32_t tag, std::size_t at) -> Slot& {
      for (;; at = (at + 1) & mask) {
        Slot& slot = table[at];
        if (slot.id == kEmpty || (slot.tag == tag && b[firstOfID[slot.id]] == line)) return slot;
      }
    };
    // Lines are hashed a few ahead of their probes, and the slot each will probe first is
    // fetched meanwhile: on long texts the table is far larger than the caches, and a probe
    // would otherwise wait for memory on every line.
    constexpr std::size_t kAhead = 8;
    std::array<std::uint64_t, kAhead> ahead{};
    auto forEachHashed = [&](std::span<const std::string_view> lines, auto&& visit) {
      auto hashAhead = [&](std::size_t k) {
        const std::uint64_t hash = lineHash(lines[k]);
        ahead[k % kAhead] = hash;
        __builtin_prefetch(&table[hash & mask]);
      };
      for (std::size_t k = 0; k < std::min(kAhead, lines.size()); ++k) hashAhead(k);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::uint64_t hash = ahead[k % kAhead];
        if (k + kAhead < lines.size()) hashAhead(k + kAhead);
        visit(k, hash);
      }
    };
    bIds_.resize(b.size());
    forEachHashed(b, [&](std::size_t j, std::uint64_t hash) {
      const auto tag = static_cast<std::uint32_t>(hash >> 32);
      Slot& slot = slotFor(b[j], tag, hash & mask);
      if (slot.id == kEmpty) {
        slot = Slot{static_cast<Index>(firstOfID.size()), tag};
        firstOfID.push_back(static_cast<Index>(j));
      }
      bIds_[j] = slot.id;
    });
    absentID_ = firstOfID.size();
    aIds_.resize(a.size());
    forEachHashed(a, [&](std::size_t i, std::uint64_t hash) {
      const Slot& slot = slotFor(a[i], static_cast<std::uint32_t>(hash >> 32), hash & mask);
      aIds_[i] = slot.id == kEmpty ? static_cast<Index>(absentID_) : slot.id;
    });
  }

  // The lines of one side of a range that the other side also has: their ids and where
  // they stand in the whole list.
  struct Side {
    std::vector<Index> ids;
    std::vector<std::size_t> positions;
    void add(Index id, std::size_t position) {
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
      const std::vector<Index>& a, const std::vector<Index>& b, std::size_t x0, std::size_t x1,
      std::size_t y0, std::size_t y1) {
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

  static constexpr Index kEmpty = std::numeric_limits<Index>::max();
  // Marks in soles_ for old lines with no position in the new list, or several.
  static constexpr Index kNoMatch = std::numeric_limits<Index>::max();
  static constexpr Index kSeveral = kNoMatch - 1;
  struct Slot {
    Index id = kEmpty;
    std::uint32_t tag = 0;  // high bits of the line's hash, to skip most comparisons
  };

  struct Cell {
    Index length = 0;
    Index row = 0;  // the row that wrote the cell; 0 means never written
  };

  std::vector<Index> aIds_;
  std::vector<Index> bIds_;
  std::size_t absentID_ = 0;  // the id of old lines the new list does not have
  std::vector<Index> starts_;
  std::vector<Index> positions_;
  std::vector<Index> soles_;  // per old line: its one position, kNoMatch or kSeveral
  std::vector<Cell> previous_;
  std::vector<Cell> current_;
  Index row_ = 0;
  // Per id, the last range (by stamp) whose old or new side holds it.
  std::vector<std::size_t> seenInA_;
  std::vector<std::size_t> seenInB_;
  std::size_t stamp_ = 0;
};

template <typename Index>
std::vector<Match> matchingBlocks(std::span<const std::string_view> a,
                                  std::span<const std::string_view> b, const MatchBudget& budget) {
  LongestRunFinder<Index> finder(a, b);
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

}  // namespace

std::vector<std::string_view> LineViews(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

std::vector<Match> MatchingBlocks(std::span<const std::string_view> a,
                                  std::span<const std::string_view> b) {
  return MatchingBlocks(a, b, MatchBudget{});
}

std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
  return MatchingBlocks(LineViews(a), LineViews(b), MatchBudget{});
}

std::vector<Match> MatchingBlocks(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b, const MatchBudget& budget) {
  return MatchingBlocks(LineViews(a), LineViews(b), budget);
}

std::vector<Match> MatchingBlocks(std::span<const std::string_view> a,
                                  std::span<const std::string_view> b, const MatchBudget& budget) {
  // Ids run up to the old list's length plus one, positions up to the new list's length.
  constexpr std::size_t kNarrowLimit = std::numeric_limits<std::uint32_t>::max() - 2;
  if (a.size() < kNarrowLimit && b.size() < kNarrowLimit) {
    return matchingBlocks<std::uint32_t>(a, b, budget);
  }
  return matchingBlocks<std::size_t>(a, b, budget);
}

namespace detail {

std::vector<Match> MatchingBlocksWithIndexBits(std::span<const std::string_view> a,
                                               std::span<const std::string_view> b,
                                               const MatchBudget& budget, int bits) {
  constexpr std::size_t kLimit16 = std::numeric_limits<std::uint16_t>::max() - 2;
  if (bits == 16 && a.size() < kLimit16 && b.size() < kLimit16) {
    return matchingBlocks<std::uint16_t>(a, b, budget);
  }
  if (bits == 32) return matchingBlocks<std::uint32_t>(a, b, budget);
  return matchingBlocks<std::size_t>(a, b, budget);
}

}  // namespace detail

}  // namespace qen::textdiff
