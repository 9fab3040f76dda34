// A second, independent computation of the merit order, for the tests only: the way the ranking
// was computed before it was reworked for speed and memory, with other data structures throughout
// (class ranks per record, a Fenwick tree over classes, a slot tree per class). The tests check
// the two against each other on tables too large for the quadratic exchange ranking.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "selection/merit_rank.h"

namespace admission::reference {

using detail::QueueMethod;

namespace impl {

using Index = std::uint32_t;

// Maps a percentage to an unsigned key whose order is the percentage's order.
constexpr Index order_key(std::int32_t p) { return static_cast<Index>(p) ^ 0x8000'0000u; }

// Percentage classes: class 0 holds the highest percentage.
struct Classes {
  std::vector<Index> rank;   // per file position: its class
  std::vector<Index> start;  // class c fills [start[c], start[c + 1]) of the merit order
};

// Counting by value when the span of percentages is no wider than about the table itself.
inline Classes classify_by_counting(std::span<const std::int32_t> pct, Index lowest, Index highest) {
  std::vector<Index> bucket(std::size_t{highest - lowest} + 1, 0);  // bucket d holds key highest - d
  for (const std::int32_t p : pct) ++bucket[highest - order_key(p)];
  Classes classes;
  classes.start.push_back(0);
  Index next_class = 0;
  for (Index& count : bucket) {
    if (count == 0) continue;
    classes.start.push_back(classes.start.back() + count);
    count = next_class++;  // from here on the bucket names its class
  }
  classes.rank.resize(pct.size());
  for (std::size_t q = 0; q < pct.size(); ++q) classes.rank[q] = bucket[highest - order_key(pct[q])];
  return classes;
}

// Sorting by value for widely spread percentages.
inline Classes classify_by_sorting(std::span<const std::int32_t> pct) {
  std::vector<std::uint64_t> keyed(pct.size());
  for (std::size_t q = 0; q < pct.size(); ++q) {
    keyed[q] = (std::uint64_t{~order_key(pct[q])} << 32) | q;  // ascending keyed = descending percentage
  }
  std::sort(keyed.begin(), keyed.end());
  Classes classes;
  classes.rank.resize(pct.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i == 0 || (keyed[i] >> 32) != (keyed[i - 1] >> 32)) classes.start.push_back(static_cast<Index>(i));
    classes.rank[static_cast<Index>(keyed[i])] = static_cast<Index>(classes.start.size() - 1);
  }
  classes.start.push_back(static_cast<Index>(pct.size()));
  return classes;
}

inline Classes classify(std::span<const std::int32_t> pct) {
  const auto [lo, hi] = std::minmax_element(pct.begin(), pct.end());
  const Index lowest = order_key(*lo);
  const Index highest = order_key(*hi);
  if (std::uint64_t{highest - lowest} <= pct.size() + 4096) return classify_by_counting(pct, lowest, highest);
  return classify_by_sorting(pct);
}

// A member of a class, with the number of higher records seen before it in file order;
// that count later becomes the queue rotation that follows the member.
struct Member {
  Index pos;
  Index turns;
};

// Fenwick tree over class ranks: how many records of a higher class have been seen so far.
class HigherCounter {
 public:
  explicit HigherCounter(std::size_t classes) : tree_(classes + 1, 0) {}
  Index seen_above(Index cls) const {
    Index sum = 0;
    for (Index i = cls; i > 0; i &= i - 1) sum += tree_[i];
    return sum;
  }
  void add(Index cls) {
    for (std::size_t i = std::size_t{cls} + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }

 private:
  std::vector<Index> tree_;
};

// Groups the positions by class (file order within a class) in one scan, noting for each
// member how many higher records precede it.
inline std::vector<Member> group_members(const Classes& classes) {
  std::vector<Member> members(classes.rank.size());
  std::vector<Index> cursor(classes.start.begin(), classes.start.end() - 1);
  HigherCounter counter(cursor.size());
  for (Index q = 0; q < classes.rank.size(); ++q) {
    const Index cls = classes.rank[q];
    members[cursor[cls]++] = Member{q, counter.seen_above(cls)};
    counter.add(cls);
  }
  return members;
}

// Turns "higher records seen before me" into "rotations right after my append", reduced modulo
// the queue's size then; `higher_total` counts all records above the class. Returns the sum.
inline std::uint64_t rotations_after_appends(std::span<Member> cls, Index higher_total) {
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < cls.size(); ++k) {
    const Index next = k + 1 < cls.size() ? cls[k + 1].turns : higher_total;
    Index turns = next - cls[k].turns;
    const auto queue_size = static_cast<Index>(k + 1);
    if (turns >= queue_size) turns %= queue_size;
    cls[k].turns = turns;
    sum += turns;
  }
  return sum;
}

// Plays the queue forward as a window sliding along a buffer of three times the class's size:
// an append writes at the back, and a rotation copies the front block behind the back in one go
// (turns < queue size, so the two never overlap). When the window nears the end it moves to the
// start; with room for 3m that happens at most once per m positions slid, so it costs O(1) each.
inline void replay_queue(std::span<const Member> cls, std::span<Index> out, std::vector<Index>& buffer) {
  const std::size_t m = cls.size();
  buffer.resize(3 * m);
  Index* const buf = buffer.data();
  std::size_t head = 0;
  std::size_t tail = 0;
  for (const Member& member : cls) {
    if (tail + 1 + member.turns > buffer.size()) {
      std::copy(buf + head, buf + tail, buf);
      tail -= head;
      head = 0;
    }
    buf[tail++] = member.pos;
    std::copy_n(buf + head, member.turns, buf + tail);
    head += member.turns;
    tail += member.turns;
  }
  std::copy_n(buf + head, m, out.begin());
}

// Places the members backwards. With the queue's final order laid out in slots, let `front` be the
// rank, among the still free slots, of the queue's front after member k's rotations. Member k sits
// at free rank (front - 1 - turns) mod k; taking its slot out leaves the queue as it was before k's
// append, whose front is then at rank (that rank) mod (k - 1).
inline void place_backwards(std::span<const Member> cls, std::span<Index> out, std::vector<Index>& tree) {
  const auto m = static_cast<Index>(cls.size());
  const Index top = std::bit_floor(m);
  // Nodes past m are padding that the descent never enters, so it needs no bounds test.
  tree.assign(std::size_t{top} * 2, std::numeric_limits<Index>::max());
  for (std::size_t i = 1; i <= m; ++i) tree[i] = static_cast<Index>(i & (~i + 1));
  Index front = 0;
  for (Index k = m; k > 0; --k) {
    const Member& member = cls[k - 1];
    std::uint64_t wide = std::uint64_t{front} + (k - 1) - member.turns;  // turns < k, front < k
    if (wide >= k) wide -= k;
    const auto rank = static_cast<Index>(wide);
    Index pos = 0;
    Index want = rank + 1;
    for (Index step = top; step > 0; step >>= 1) {  // find the want-th free slot, taking it out
      const Index node = tree[pos + step];
      const bool right = node < want;
      want -= right ? node : 0;
      tree[pos + step] = node - (right ? 0 : 1);
      pos += right ? step : 0;
    }
    out[pos] = member.pos;
    front = rank == k - 1 ? 0 : rank;
  }
}

// Replaying copies one index per rotation in bulk; placing takes log2(size) dependent steps per
// member, each worth a few dozen bulk copies. The bound also keeps replay within O(m log m).
inline bool replay_is_cheaper(std::size_t size, std::uint64_t rotations) {
  return rotations <= 32 * std::uint64_t{size} * std::bit_width(size);
}

inline void order_class(std::span<Member> cls, Index start, QueueMethod method, std::span<Index> out,
                        std::vector<Index>& scratch) {
  const std::uint64_t rotations = rotations_after_appends(cls, start);
  const bool replay = method == QueueMethod::Replay ||
                      (method == QueueMethod::Automatic && replay_is_cheaper(cls.size(), rotations));
  if (rotations == 0 && method != QueueMethod::Slots) {
    for (std::size_t k = 0; k < cls.size(); ++k) out[k] = cls[k].pos;  // file order stands
  } else if (replay) {
    replay_queue(cls, out, scratch);
  } else {
    place_backwards(cls, out, scratch);
  }
}

}  // namespace impl

// The merit order as the ranking computed it before its classes were settled from the highest
// down: one Fenwick tree over the class ranks, in a scan of the file order.
inline std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages,
                                              QueueMethod method = QueueMethod::Automatic) {
  std::vector<impl::Index> order(percentages.size());
  if (percentages.empty()) return order;
  const impl::Classes classes = impl::classify(percentages);
  std::vector<impl::Member> members = impl::group_members(classes);
  std::vector<impl::Index> scratch;
  for (std::size_t c = 0; c + 1 < classes.start.size(); ++c) {
    const impl::Index start = classes.start[c];
    const impl::Index size = classes.start[c + 1] - start;
    impl::order_class(std::span(members).subspan(start, size), start, method,
                      std::span(order).subspan(start, size), scratch);
  }
  return order;
}

}  // namespace admission::reference
