// Fast, exact merit order: reproduces the exchange ranking's placement of ties in O(n log n).
//
// Why the order can be computed class by class
// --------------------------------------------
// One pass i of the exchange ranking walks the records at positions i.. and keeps a "holder" at
// position i. Only a strictly higher record takes the holder's place, so the records that move are
// the strict running maxima a0 < a1 < ... < at of positions i..: the highest, at, lands at i and
// every other ak lands where a(k+1) was. Everything else stays put.
//
// 1. Records below v do not affect the order among records of percentage >= v. In the pass above,
//    the running maxima that are >= v form exactly the running maxima of the subsequence of records
//    >= v, starting at its first element, and they move the same way (the spot of the first one is
//    handed over to position i, which comes before every other spot). So the records >= v are
//    permuted as if the exchange ranking ran on them alone.
//
// 2. Within class v, look only at records >= v (by 1), so v is the lowest class present. Call the
//    others "higher". A v record moves only when it is the holder, and then it lands on the spot of
//    the first higher record after it, while that higher record is settled for good. Reading the
//    file order: the v records seen so far sit in front of the first remaining higher record, and
//    each pass takes the front v record and puts it behind them, using up one higher record. Once
//    those higher records are used up, the next v records join at the back. That is a queue: each v
//    record is appended when it comes, and each higher record after the class's first record moves
//    the front to the back. When no higher record is left, the queue is the class's final order.
//
// The merit order is therefore the classes in descending percentage, each in its queue order.
//
// How it is computed
// ------------------
// The positions are grouped by class, highest first and in file order within a class: by counting
// when the percentages span a range no wider than about the table, by sorting otherwise. The
// classes are then settled from the highest down. The positions of the classes already settled are
// exactly the higher records of the class at hand; they are kept as bits over the file positions,
// counted by blocks, so the number of higher records between two consecutive members of the class
// is a few word counts. Each such count, reduced modulo the queue's size at that moment, is how
// far the queue turns after that member's append. A class of one record, or one whose queue never
// turns, keeps its file order as it stands; a table whose classes are all single records is simply
// sorted. Otherwise the queue is replayed in a sliding buffer (cheap when few turns remain) or its
// members are placed backwards into their final slots, whichever costs less.
//
// Beside the table, the ranking holds the positions (4 bytes a record), the class starts and the
// higher records as bits, and, for one class at a time, a buffer of at most 1.25 times that class.

#include "selection/merit_rank.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace admission {
namespace {

using Index = std::uint32_t;
using detail::QueueMethod;

// The hot loops count bits; where the processor has an instruction for it, they use it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ADMISSION_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define ADMISSION_COUNTS_BITS
#endif

// Maps a percentage to an unsigned key whose order is the percentage's order.
constexpr Index order_key(std::int32_t p) { return static_cast<Index>(p) ^ 0x8000'0000u; }

template <class T>
T* allocate(std::size_t count) {
  void* memory = std::malloc(std::max<std::size_t>(count, 1) * sizeof(T));
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<T*>(memory);
}

constexpr std::uint64_t bit(std::size_t k) { return std::uint64_t{1} << (k & 63); }
constexpr std::uint64_t bits_below(std::size_t k) { return bit(k) - 1; }

// A set of the positions 0..n-1.
class PositionSet {
 public:
  explicit PositionSet(std::size_t n) : words_((n + 63) / 64, 0) {}
  void insert(std::size_t k) { words_[k >> 6] |= bit(k); }
  // The first member at or after k, or `end` when there is none before it.
  std::size_t next(std::size_t k, std::size_t end) const {
    std::size_t w = k >> 6;
    if (w >= words_.size()) return end;
    std::uint64_t word = words_[w] & ~bits_below(k);
    while (word == 0) {
      if (++w == words_.size()) return end;
      word = words_[w];
    }
    return std::min(end, (w << 6) + static_cast<std::size_t>(std::countr_zero(word)));
  }

 private:
  std::vector<std::uint64_t> words_;
};

// The positions of the records settled so far, which are all higher than the class at hand,
// counted in blocks of 2^9, 2^15 and 2^21 positions so that a count below any position costs at
// most a few dozen additions.
class HigherRecords {
 public:
  explicit HigherRecords(std::size_t n)
      : words_((n >> 6) + 1, 0),
        blocks_((n >> 9) + 1, 0),
        groups_((n >> 15) + 1, 0),
        spans_((n >> 21) + 1, 0) {}

  void insert(Index q) {
    words_[q >> 6] |= bit(q);
    ++blocks_[q >> 9];
    ++groups_[q >> 15];
    ++spans_[q >> 21];
    ++total_;
  }
  Index total() const { return total_; }

  // How many lie below q.
  Index below(Index q) const {
    Index sum = 0;
    for (Index s = 0; s < q >> 21; ++s) sum += spans_[s];
    for (Index g = (q >> 21) << 6; g < q >> 15; ++g) sum += groups_[g];
    for (Index b = (q >> 15) << 6; b < q >> 9; ++b) sum += blocks_[b];
    for (Index w = (q >> 9) << 3; w < q >> 6; ++w) sum += static_cast<Index>(std::popcount(words_[w]));
    return sum + static_cast<Index>(std::popcount(words_[q >> 6] & bits_below(q)));
  }
  // How many lie below `to`, given `known` below `from`: counted across the gap when it is short.
  Index below(Index to, Index from, Index known) const {
    constexpr Index short_gap = 4096;
    if (to >= from && to - from <= short_gap) return known + count_between(from, to);
    if (to < from && from - to <= short_gap) return known - count_between(to, from);
    return below(to);
  }

 private:
  Index count_between(Index from, Index to) const {  // from <= to
    const Index first = from >> 6;
    const Index last = to >> 6;
    if (first == last)
      return static_cast<Index>(std::popcount(words_[first] & bits_below(to) & ~bits_below(from)));
    auto sum = static_cast<Index>(std::popcount(words_[first] & ~bits_below(from)));
    for (Index w = first + 1; w < last; ++w) sum += static_cast<Index>(std::popcount(words_[w]));
    return sum + static_cast<Index>(std::popcount(words_[last] & bits_below(to)));
  }

  std::vector<std::uint64_t> words_;
  std::vector<std::uint16_t> blocks_;
  std::vector<Index> groups_;
  std::vector<Index> spans_;
  Index total_ = 0;
};

// The positions grouped by class, highest first, in file order within each class.
struct Grouping {
  PositionBuffer positions;
  PositionSet starts;  // the indexes of `positions` where a class begins
};

// The keys of the lowest and the highest percentage.
struct Range {
  Index lowest;
  Index highest;
};

// The range of the percentages, when it is no wider than about the table, so that they can be counted.
std::optional<Range> narrow_range(std::span<const std::int32_t> pct) {
  const auto [lo, hi] = std::minmax_element(pct.begin(), pct.end());
  const Range range{order_key(*lo), order_key(*hi)};
  if (std::uint64_t{range.highest - range.lowest} > pct.size() / 4 + 65536) return std::nullopt;
  return range;
}

// Counting by value.
Grouping group_by_counting(std::span<const std::int32_t> pct, Range range) {
  const Index highest = range.highest;
  Grouping grouping{PositionBuffer(pct.size()), PositionSet(pct.size())};
  std::vector<Index> next(std::size_t{highest - range.lowest} + 1, 0);  // d stands for key highest - d
  for (const std::int32_t p : pct) ++next[highest - order_key(p)];
  Index start = 0;
  for (Index& slot : next) {
    if (slot == 0) continue;
    grouping.starts.insert(start);
    start += std::exchange(slot, start);
  }
  Index* out = grouping.positions.data();
  for (std::size_t q = 0; q < pct.size(); ++q)
    out[next[highest - order_key(pct[q])]++] = static_cast<Index>(q);
  return grouping;
}

// Sorts (key, position) pairs in place by their bits from `shift` + 8 up, a byte at a time from the
// top: each byte scatters its pairs into 256 buckets by cycles of swaps, and each bucket is sorted
// on by the next byte. Small buckets, and those whose keys are all alike, are left to std::sort.
void sort_keyed(std::uint64_t* keyed, std::size_t n, unsigned shift) {
  constexpr std::size_t small = 512;
  if (n <= small || shift < 32) {
    std::sort(keyed, keyed + n);
    return;
  }
  std::array<std::size_t, 257> start{};
  for (std::size_t i = 0; i < n; ++i) ++start[(keyed[i] >> shift & 0xff) + 1];
  for (std::size_t b = 0; b < 256; ++b) start[b + 1] += start[b];
  std::array<std::size_t, 256> next{};
  std::copy_n(start.begin(), 256, next.begin());
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < start[b + 1]) {
      std::uint64_t entry = keyed[next[b]];
      for (std::size_t home = entry >> shift & 0xff; home != b; home = entry >> shift & 0xff) {
        std::swap(entry, keyed[next[home]++]);
      }
      keyed[next[b]++] = entry;
    }
  }
  for (std::size_t b = 0; b < 256; ++b) sort_keyed(keyed + start[b], start[b + 1] - start[b], shift - 8);
}

// Sorting by value, for widely spread percentages: (key, position) pairs are sorted and then
// narrowed in place to their positions, and the memory of the keys is given back.
template <class KeyAt>
Grouping group_by_sorting(std::size_t n, KeyAt key_at) {
  auto* keyed = allocate<std::uint64_t>(n);
  for (std::size_t q = 0; q < n; ++q) {
    keyed[q] = (std::uint64_t{~order_key(key_at(q))} << 32) | q;  // ascending keyed = descending percentage
  }
  sort_keyed(keyed, n, 56);
  PositionSet starts(n);
  auto* bytes = reinterpret_cast<unsigned char*>(keyed);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t entry = keyed[i];
    if (i == 0 || (entry >> 32) != (keyed[i - 1] >> 32)) starts.insert(i);
    const auto pos = static_cast<Index>(entry);
    // Position i of the narrowed array ends before entry i, so no entry is overwritten unread.
    std::memcpy(bytes + i * sizeof(Index), &pos, sizeof pos);
  }
  void* narrowed = std::realloc(keyed, std::max<std::size_t>(n, 1) * sizeof(Index));
  if (narrowed == nullptr) narrowed = keyed;  // a failed shrink keeps the block as it was
  return {PositionBuffer(static_cast<Index*>(narrowed), n), std::move(starts)};
}

// Where the r-th (from 0) set bit of each byte value lies, for the bytes that have more than r.
constexpr auto bit_of_rank = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned r = 0;
    for (unsigned at = 0; at < 8; ++at) {
      if ((byte >> at & 1) != 0) table[byte][r++] = static_cast<std::uint8_t>(at);
    }
  }
  return table;
}();

// The r-th (from 0) set bit of a word that has more than r of them.
inline unsigned select_bit(std::uint64_t word, unsigned r) {
  unsigned at = 0;
  for (const unsigned width : {32u, 16u, 8u}) {
    const auto low = static_cast<unsigned>(std::popcount(word & ((std::uint64_t{1} << width) - 1)));
    if (r >= low) {
      r -= low;
      word >>= width;
      at += width;
    }
  }
  return at + bit_of_rank[word & 0xff][r];
}

// The free slots of one class's final order, 64 to a word, with a tree of counts over the words
// for finding the r-th free slot and taking it in one descent.
class FreeSlots {
 public:
  void reset(Index slots) {
    const Index words = (slots + 63) / 64;
    free_.assign(words, ~std::uint64_t{0});
    if (slots % 64 != 0) free_.back() = bits_below(slots);
    top_ = std::bit_floor(words);
    // Nodes past the last word are padding that the descent never enters, so it needs no bounds test.
    tree_.assign(std::size_t{top_} * 2, std::numeric_limits<Index>::max());
    for (Index i = 1; i <= words; ++i) tree_[i] = 64 * (i & (~i + 1));
    if (slots % 64 != 0) tree_[words] -= 64 - slots % 64;
  }
  // Takes the free slot of rank r (from 0) and returns it.
  Index take(Index r) {
    Index pos = 0;
    Index want = r + 1;
    for (Index step = top_; step > 0; step >>= 1) {
      const Index node = tree_[pos + step];
      const bool right = node < want;
      want -= right ? node : 0;
      tree_[pos + step] = node - (right ? 0 : 1);
      pos += right ? step : 0;
    }
    // Word `pos` holds the slot, as the want-th of its free slots.
    const unsigned b = select_bit(free_[pos], want - 1);
    free_[pos] &= ~bit(b);
    return pos * 64 + b;
  }

 private:
  std::vector<std::uint64_t> free_;
  std::vector<Index> tree_;
  Index top_ = 0;
};

// The turns that `count` higher records give a queue of `size` entries: whole rounds change nothing.
constexpr Index reduced(Index count, Index size) { return count < size ? count : count % size; }

// Everything one class is settled with: its members' positions (in file order on the way in, in
// merit order on the way out), the higher records, and room to keep the turns in while they are
// used twice, when the class is small beside the table.
class ClassQueue {
 public:
  ClassQueue(std::span<Index> members, const HigherRecords& higher, std::size_t table_size,
             std::span<Index> room_for_turns)
      : members_(members), higher_(higher), table_size_(table_size), kept_turns_(room_for_turns) {}

  // How far the queue turns after each append, summed; each one is kept where there is room.
  ADMISSION_COUNTS_BITS std::uint64_t count_turns() {
    const bool keep = kept_turns_.size() >= members_.size();
    std::uint64_t sum = 0;
    TurnsForward turns(*this);
    for (std::size_t k = 1; k < members_.size(); ++k) {
      const Index t = turns.next();
      if (keep) kept_turns_[k] = t;
      sum += t;
    }
    turns_kept_ = keep;
    return sum;
  }

  // Plays the queue forward as a window sliding along a buffer: an append writes at the back,
  // and a turn copies the front block behind the back. When the window reaches the buffer's end it
  // moves to the start; the buffer's slack past the class's size bounds how often that happens.
  ADMISSION_COUNTS_BITS void replay(PositionBuffer& buffer) const {
    const std::size_t m = members_.size();
    const std::size_t capacity = m + replay_slack();
    if (buffer.size() < capacity) buffer = PositionBuffer(capacity);
    Index* const buf = buffer.data();
    std::size_t head = 0;
    std::size_t tail = 0;
    auto make_room = [&] {
      if (tail < capacity) return;
      std::memmove(buf, buf + head, (tail - head) * sizeof(Index));
      tail -= head;
      head = 0;
    };
    TurnsForward forward(*this);
    for (std::size_t k = 0; k < m; ++k) {
      make_room();
      buf[tail++] = members_[k];
      Index turns = k == 0 ? 0 : turns_kept_ ? kept_turns_[k] : forward.next();
      while (turns > 0) {
        make_room();
        const std::size_t run = std::min<std::size_t>(turns, capacity - tail);
        std::memcpy(buf + tail, buf + head, run * sizeof(Index));  // the front block, behind the back
        head += run;
        tail += run;
        turns -= static_cast<Index>(run);
      }
    }
    std::copy_n(buf + head, m, members_.begin());
  }

  // Places the members backwards. With the queue's final order laid out in slots, let `front` be
  // the rank, among the still free slots, of the queue's front after member k's turns. Member k
  // sits at free rank (front - 1 - turns) mod k; taking its slot out leaves the queue as it was
  // before k's append, whose front is then at rank (that rank) mod (k - 1).
  ADMISSION_COUNTS_BITS void place_backwards(PositionBuffer& buffer, FreeSlots& slots) const {
    const auto m = static_cast<Index>(members_.size());
    if (buffer.size() < m) buffer = PositionBuffer(m);
    Index* const out = buffer.data();
    slots.reset(m);
    Index front = 0;
    Index after = higher_.total();  // higher records below the member after k, or all of them
    auto next_pos = static_cast<Index>(table_size_);
    for (Index k = m; k > 0; --k) {
      const Index pos = members_[k - 1];
      Index turns = 0;
      if (turns_kept_) {
        turns = k == 1 ? 0 : kept_turns_[k - 1];
      } else {
        const Index below = higher_.below(pos, next_pos, after);
        turns = k == 1 ? 0 : reduced(after - below, k);
        after = below;
        next_pos = pos;
      }
      std::uint64_t wide = std::uint64_t{front} + (k - 1) - turns;  // turns < k, front < k
      if (wide >= k) wide -= k;
      const auto rank = static_cast<Index>(wide);
      out[slots.take(rank)] = pos;
      front = rank == k - 1 ? 0 : rank;
    }
    std::copy_n(out, m, members_.begin());
  }

  std::size_t size() const { return members_.size(); }
  // The slack that replay() gives its buffer past the class's size.
  std::size_t replay_slack() const {
    const std::size_t m = members_.size();
    return std::max<std::size_t>(1, std::min(2 * m, std::max(m / 4, table_size_ / 4)));
  }

 private:
  // The turns right after each append from the second member's on: the higher records between
  // that member and the next, or the end.
  class TurnsForward {
   public:
    explicit TurnsForward(const ClassQueue& queue)
        : queue_(queue), here_(queue.members_.size() >= 2 ? queue.higher_.below(queue.members_[1]) : 0) {}
    Index next() {
      const std::span<const Index> members = queue_.members_;
      const std::size_t k = k_++;
      const Index there = k + 1 < members.size() ? queue_.higher_.below(members[k + 1], members[k], here_)
                                                 : queue_.higher_.total();
      const Index turns = reduced(there - here_, static_cast<Index>(k + 1));
      here_ = there;
      return turns;
    }

   private:
    const ClassQueue& queue_;
    std::size_t k_ = 1;
    Index here_;
  };

  std::span<Index> members_;
  const HigherRecords& higher_;
  std::size_t table_size_;
  std::span<Index> kept_turns_;
  bool turns_kept_ = false;
};

// Replaying copies one position per turn in bulk, and once per slack's worth of sliding the whole
// window; placing takes a descent of log2(size / 64) steps and a word search per member, each worth
// a few dozen bulk copies. The bound also keeps replay within O(m log m).
bool replay_is_cheaper(const ClassQueue& queue, std::uint64_t turns) {
  const std::size_t m = queue.size();
  const std::uint64_t slides = (m + turns) * (1 + m / queue.replay_slack());
  return slides <= 32 * std::uint64_t{m} * std::bit_width(m);
}

void settle_classes(Grouping& grouping, QueueMethod method) {
  const std::size_t n = grouping.positions.size();
  const std::span<Index> positions = grouping.positions.span();
  // Classes after the last one of two or more records need no count of the records above them.
  std::size_t counted_end = 0;
  std::size_t largest_small_class = 0;  // of those no larger than an eighth of the table
  for (std::size_t s = 0; s < n;) {
    const std::size_t e = grouping.starts.next(s + 1, n);
    if (e - s >= 2) counted_end = s;
    if (e - s <= n / 8) largest_small_class = std::max(largest_small_class, e - s);
    s = e;
  }
  HigherRecords higher(n);
  PositionBuffer buffer;
  PositionBuffer turns(largest_small_class);
  FreeSlots slots;
  for (std::size_t s = 0; s < n;) {
    const std::size_t e = grouping.starts.next(s + 1, n);
    ClassQueue queue(positions.subspan(s, e - s), higher, n, turns.span());
    if (queue.size() >= 2 && higher.total() != 0) {
      const std::uint64_t total = method == QueueMethod::Slots ? 1 : queue.count_turns();
      if (total != 0) {
        const bool replay = method == QueueMethod::Replay ||
                            (method == QueueMethod::Automatic && replay_is_cheaper(queue, total));
        if (replay) {
          queue.replay(buffer);
        } else {
          queue.place_backwards(buffer, slots);
        }
      }
    }
    if (s < counted_end) {
      for (std::size_t k = s; k < e; ++k) higher.insert(positions[k]);
    }
    s = e;
  }
}

void check_size(std::size_t n) {
  if (n > std::numeric_limits<Index>::max()) {
    throw std::length_error("merit_order: a table must hold fewer than 2^32 records");
  }
}

PositionBuffer order_of_percentages(std::span<const std::int32_t> pct, QueueMethod method) {
  check_size(pct.size());
  if (pct.empty()) return {};
  const std::optional<Range> range = narrow_range(pct);
  Grouping grouping = range ? group_by_counting(pct, *range)
                            : group_by_sorting(pct.size(), [pct](std::size_t q) { return pct[q]; });
  settle_classes(grouping, method);
  return std::move(grouping.positions);
}

}  // namespace

PositionBuffer::PositionBuffer(std::size_t size) : data_(allocate<std::uint32_t>(size)), size_(size) {}

PositionBuffer merit_order(std::span<const StudentRecord> table) {
  const std::size_t n = table.size();
  check_size(n);
  if (n == 0) return {};
  std::optional<Grouping> grouping;
  {
    // The percentages are kept while the classes are counted, and not at all while they are sorted.
    const std::unique_ptr<std::int32_t[]> pct = std::make_unique_for_overwrite<std::int32_t[]>(n);
    for (std::size_t q = 0; q < n; ++q) pct[q] = percentage(table[q]);
    const std::span<const std::int32_t> percentages(pct.get(), n);
    if (const std::optional<Range> range = narrow_range(percentages)) {
      grouping.emplace(group_by_counting(percentages, *range));
    }
  }
  if (!grouping)
    grouping.emplace(group_by_sorting(n, [table](std::size_t q) { return percentage(table[q]); }));
  settle_classes(*grouping, QueueMethod::Automatic);
  return std::move(grouping->positions);
}

std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages) {
  return detail::merit_order(percentages, QueueMethod::Automatic);
}

namespace detail {

std::vector<std::uint32_t> merit_order(std::span<const std::int32_t> percentages, QueueMethod method) {
  const PositionBuffer order = order_of_percentages(percentages, method);
  return {order.data(), order.data() + order.size()};
}

}  // namespace detail
}  // namespace admission
