// The register's rolls, held as the register grows: a watch on its name tells when it has come to
// stand for another file (a new register renamed into place), and a register that has shrunk (a
// new register started by another copy) is read again from its start.
#include "records/register_rolls.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace admission {
namespace {

// 1260 × 52 is 65,520 bytes; a whole number of records keeps each chunk starting on a record
// boundary.
constexpr std::size_t chunk_records = 1260;  // about 64 KiB
// Bounds the records kept when nobody asks for a holder, since only holder_of() leads to their
// being used up.
constexpr std::size_t max_stored = 1024;

}  // namespace

void RegisterRolls::stored(const StudentRecord* records, std::size_t count) {
  // Past a few batches unasked for, the register is read instead; it holds them all the same.
  if (stored_.size() + count > max_stored) {
    // After a clear, later batches collect afresh, but their count no longer matches the
    // register's growth, so catch_up() reads the file. With batches of 64, the 17th clears the
    // list, and the 18th alone cannot account for 1152 new records.
    stored_.clear();
    return;
  }
  stored_.insert(stored_.end(), records, records + count);
}

// Forgets the file and all that was learnt from it, but keeps given_up_, which is final, and
// identity_, which catch_up() sets itself.
void RegisterRolls::start_again() {
  file_ = OpenFile();
  stored_.clear();
  read_to_ = 0;
  blocks_.clear();
  blocks_held_ = 0;
  holders_.clear();
  holders_held_ = 0;
  holders_known_ = false;
}

// Checks the cheap bit table first, and looks for the record number only when the roll is taken.
std::optional<std::string> RegisterRolls::holder_of(std::int32_t roll) {
  if (given_up_) return std::nullopt;
  std::optional<std::uint64_t> found;
  try {
    catch_up();
    if (!given_up_ && holds(roll)) found = first_with(roll);
  } catch (const std::bad_alloc&) {
    given_up_ = true;
  }
  // Running out of memory can leave a table half rebuilt, so everything is dropped; later calls
  // return at the top.
  if (given_up_) {
    start_again();
    return std::nullopt;
  }
  if (!found || file_.fd() < 0) return std::nullopt;
  StudentRecord record{};
  std::size_t got = 0;
  // Only record numbers are held, so the name comes from the file. The roll is compared again
  // because the file may have changed since it was read.
  if (read_at(file_.fd(), *found * sizeof record, reinterpret_cast<char*>(&record), sizeof record, got) ||
      got != sizeof record || record.roll != roll) {
    return std::nullopt;
  }
  return std::string(name_of(record));
}

namespace {

// Fibonacci hashing: consecutive keys spread over the table.
std::size_t spread(std::uint32_t key, std::size_t slots) {
  // The slot count must be a power of two for the mask to work. In 64 slots the keys 0, 1 and 2
  // land at 0, 57 and 50.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots - 1);
}
// The unsigned cast gives negative rolls a block too: roll 130 is bit 2 of block 2, and -1 is bit
// 63 of the last block. Blocks stay below 2^26, so adding one cannot overflow.
std::uint32_t block_of(std::int32_t roll) { return static_cast<std::uint32_t>(roll) >> 6; }
std::uint64_t bit_of(std::int32_t roll) {
  return std::uint64_t{1} << (static_cast<std::uint32_t>(roll) & 63);
}

}  // namespace

void RegisterRolls::insert_block_bit(std::int32_t roll) {
  // Growing first keeps at least half the slots empty, which is what ends every probe here and in
  // holds(). With 32 blocks in 64 slots, the next insertion doubles the table to 128.
  if (2 * (blocks_held_ + 1) > blocks_.size()) {
    std::vector<Block> old = std::move(blocks_);
    blocks_.assign(std::max<std::size_t>(64, 2 * old.size()), Block{0, 0});
    for (const Block& block : old) {
      if (block.block_plus_one == 0) continue;
      std::size_t at = spread(block.block_plus_one - 1, blocks_.size());
      while (blocks_[at].block_plus_one != 0) at = (at + 1) & (blocks_.size() - 1);
      blocks_[at] = block;
    }
  }
  const std::uint32_t block = block_of(roll);
  for (std::size_t at = spread(block, blocks_.size());; at = (at + 1) & (blocks_.size() - 1)) {
    Block& slot = blocks_[at];
    if (slot.block_plus_one == 0) {
      slot = {block + 1, bit_of(roll)};
      ++blocks_held_;
      return;
    }
    if (slot.block_plus_one == block + 1) {
      slot.bits |= bit_of(roll);
      return;
    }
  }
}

bool RegisterRolls::holds(std::int32_t roll) const {
  // With no slots there is neither a mask nor an empty slot to stop at.
  if (blocks_.empty()) return false;
  const std::uint32_t block = block_of(roll);
  for (std::size_t at = spread(block, blocks_.size());; at = (at + 1) & (blocks_.size() - 1)) {
    const Block& slot = blocks_[at];
    if (slot.block_plus_one == 0) return false;
    if (slot.block_plus_one == block + 1) return (slot.bits & bit_of(roll)) != 0;
  }
}

void RegisterRolls::add_holder(std::int32_t roll, std::uint64_t number) {
  // The number is stored plus one in 32 bits, with 0 meaning empty, so the largest that fits is
  // 2^32 - 2.
  if (number >= std::numeric_limits<std::uint32_t>::max()) {
    given_up_ = true;
    return;
  }
  if (2 * (holders_held_ + 1) > holders_.size()) {
    std::vector<Holder> old = std::move(holders_);
    holders_.assign(std::max<std::size_t>(1024, 2 * old.size()), Holder{0, 0});
    // The recursive calls count the holders anew. They cannot grow the table again, since it now
    // has twice the slots.
    holders_held_ = 0;
    for (const Holder& holder : old) {
      if (holder.first_plus_one != 0) add_holder(holder.roll, holder.first_plus_one - 1);
    }
  }
  std::size_t at = spread(static_cast<std::uint32_t>(roll), holders_.size());
  while (holders_[at].first_plus_one != 0) {
    if (holders_[at].roll == roll) return;  // the first holder stays
    at = (at + 1) & (holders_.size() - 1);
  }
  holders_[at] = {roll, static_cast<std::uint32_t>(number + 1)};
  ++holders_held_;
}

// Numbers count records from zero and must arrive in file order, because add_holder() keeps the
// first one it sees for a roll.
void RegisterRolls::add(std::int32_t roll, std::uint64_t number) {
  insert_block_bit(roll);
  if (holders_known_) add_holder(roll, number);
}

// Setting the flag first makes add() record holders during the reread.
void RegisterRolls::learn_holders() {
  holders_known_ = true;
  const std::uint64_t known = read_to_;
  // Read again from the start, the bits set once more as they stand.
  read_to_ = 0;
  read_records_to(known);
  // If the reread stops short, the position still returns to where it was, as the bits up to there
  // are set; a roll whose holder was not reached gives none.
  read_to_ = std::max(read_to_, known);
}

std::optional<std::uint64_t> RegisterRolls::first_with(std::int32_t roll) {
  if (!holders_known_) learn_holders();
  if (holders_.empty()) return std::nullopt;
  for (std::size_t at = spread(static_cast<std::uint32_t>(roll), holders_.size());;
       at = (at + 1) & (holders_.size() - 1)) {
    const Holder& holder = holders_[at];
    if (holder.first_plus_one == 0) return std::nullopt;
    if (holder.roll == roll) return holder.first_plus_one - 1;
  }
}

void RegisterRolls::catch_up() {
  if (watch_.changed() || file_.fd() < 0) {
    Opened opened = open_file(data_file::student, O_RDONLY, OpenCheck::RegularFileNoLink);
    FileIdentity identity;
    if (opened.error || identity_of(opened.file.fd(), identity)) {
      start_again();
      return;
    }
    // The same file under a new handle keeps its rolls. The handle is tested too because identity_
    // outlives start_again() and may match a file whose rolls were dropped.
    if (!(identity == identity_) || file_.fd() < 0) {
      start_again();
      identity_ = identity;
    }
    file_ = std::move(opened.file);
  }
  std::uint64_t size = 0;
  // Without a size, the rolls already held serve as they are, and stored_ waits for the next call.
  if (size_of(file_.fd(), size)) return;
  if (size < read_to_) {
    // Emptied and begun again since: the rolls held are no longer the register's.
    OpenFile kept = std::move(file_);
    start_again();
    file_ = std::move(kept);
  }
  // Leaves out a partial record at the end: 150 bytes count as 104.
  const std::uint64_t whole = size / sizeof(StudentRecord) * sizeof(StudentRecord);
  // With 10 records read and 3 stored, the register must stand at exactly 676 bytes; any other
  // size means a read.
  if (!stored_.empty() && whole == read_to_ + stored_.size() * sizeof(StudentRecord)) {
    // Grown by as many records as this registration appended since it was read: they are those.
    for (const StudentRecord& record : stored_) {
      add(record.roll, read_to_ / sizeof(StudentRecord));
      read_to_ += sizeof(StudentRecord);
    }
  } else {
    read_records_to(whole);
  }
  // Cleared after a read as well, since the file supplies those records and adding them later
  // would count them twice.
  stored_.clear();
}

// Stops early on an error or less than one whole record; read_to_ marks how far it got, so the
// next catch_up() goes on from there.
void RegisterRolls::read_records_to(std::uint64_t size) {
  const auto chunk = std::make_unique_for_overwrite<StudentRecord[]>(chunk_records);
  while (read_to_ < size && !given_up_) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - read_to_, chunk_records * sizeof(StudentRecord)));
    std::size_t got = 0;
    if (read_at(file_.fd(), read_to_, reinterpret_cast<char*>(chunk.get()), want, got) || got == 0) return;
    const std::size_t whole = got / sizeof(StudentRecord);
    if (whole == 0) return;
    for (std::size_t k = 0; k < whole; ++k) add(chunk[k].roll, read_to_ / sizeof(StudentRecord) + k);
    read_to_ += whole * sizeof(StudentRecord);
  }
}

}  // namespace admission
