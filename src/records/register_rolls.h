// The rolls of the register, for telling at once whether a roll just typed is taken. The register
// is read once, then only what was appended to it since, so a long registration never reads it
// again for each applicant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/entry_watch.h"
#include "records/file_access.h"
#include "records/records.h"

namespace admission {

class RegisterRolls {
 public:
  // The name of the first applicant who holds roll in the register as it is now; none when nobody
  // does, or when the register cannot be read (or its rolls held) to tell.
  std::optional<std::string> holder_of(std::int32_t roll);
  // Told of the records this registration appended, in the order of the file, so that they need
  // not be read back: when the register has grown by just these since it was last read, they are
  // these.
  void stored(const StudentRecord* records, std::size_t count);

 private:
  // Which rolls are held: bits in blocks of 64 consecutive rolls, in an open-addressing table
  // never more than half full, so that the runs of rolls a school hands out take one slot for 64
  // of them and each applicant's costs next to nothing.
  struct Block {
    std::uint32_t block_plus_one;  // 0 for an empty slot
    std::uint64_t bits;
  };
  // A roll and the number of the first record that holds it, plus one; 0 for an empty slot.
  struct Holder {
    std::int32_t roll;
    std::uint32_t first_plus_one;
  };
  void catch_up();
  void start_again();
  void read_records_to(std::uint64_t size);
  void add(std::int32_t roll, std::uint64_t number);
  void insert_block_bit(std::int32_t roll);
  bool holds(std::int32_t roll) const;
  void add_holder(std::int32_t roll, std::uint64_t number);
  // Who holds each roll is learnt only once a roll turns out to be taken: the register is read
  // once more then, and its holders are followed from there on.
  void learn_holders();
  std::optional<std::uint64_t> first_with(std::int32_t roll);

  EntryWatch watch_{data_file::student};
  OpenFile file_;
  FileIdentity identity_;
  std::uint64_t read_to_ = 0;  // the bytes of the register whose records are held
  std::vector<Block> blocks_;
  std::size_t blocks_held_ = 0;
  std::vector<Holder> holders_;  // empty until learn_holders()
  std::size_t holders_held_ = 0;
  bool holders_known_ = false;
  bool given_up_ = false;              // not enough memory for the rolls, or too many: nothing is told
  std::vector<StudentRecord> stored_;  // the records appended since the register was read
};

}  // namespace admission
