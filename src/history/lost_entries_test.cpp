// The losses kept beside the history: added up across the programs that suffered them, read back
// whatever a killed writer left, and gone once recorded.
#include "history/lost_entries.h"

#include <gtest/gtest.h>

#include "support/memory_disk.h"

namespace admission::history {
namespace {

class KeptLossesTest : public ::testing::Test {
 protected:
  MemoryDisk disk_;
  UsingDisk using_{disk_};
};

TEST_F(KeptLossesTest, LossesAddUpAndTheEarliestGivesTimeAndReason) {
  ASSERT_TRUE(keep_lost(3, "2026-06-01T09:30:05Z", "No space left on device"));
  ASSERT_TRUE(keep_lost(2, "2026-06-01T09:30:01Z", "Permission denied"));
  LostEntries losses;
  losses.add(1, "2026-06-01T09:31:00Z", "is a symbolic link");
  KeptLosses kept;
  kept.read(losses);
  EXPECT_EQ(losses.count, 6u);
  EXPECT_EQ(losses.since, "2026-06-01T09:30:01Z");
  EXPECT_EQ(losses.reason, "Permission denied");
  kept.forget();
  EXPECT_FALSE(disk_.contents(lost_file).has_value());
}

TEST_F(KeptLossesTest, WhatAKilledWriterLeftIsPassedOverAndSpoilsNoLaterLoss) {
  disk_.lay(lost_file,
            "count=4 since=2026-06-01T09:00:00Z reason=\"Is a directory\"\n"
            "count=9 since=2026-06-01T08:00:00Z rea");
  ASSERT_TRUE(keep_lost(1, "2026-06-01T10:00:00Z", "Permission denied"));
  // Not lines of this file: each is passed over.
  disk_.lay(lost_file, *disk_.contents(lost_file) + "count=x since=T reason=r\nhello\n");
  LostEntries losses;
  KeptLosses kept;
  kept.read(losses);
  EXPECT_EQ(losses.count, 5u);
  EXPECT_EQ(losses.since, "2026-06-01T09:00:00Z");
  EXPECT_EQ(losses.reason, "Is a directory");
}

TEST_F(KeptLossesTest, NoFileHoldsNoLoss) {
  LostEntries losses;
  KeptLosses kept;
  kept.read(losses);
  kept.forget();
  EXPECT_EQ(losses.count, 0u);
  EXPECT_TRUE(disk_.names().empty());
}

}  // namespace
}  // namespace admission::history
