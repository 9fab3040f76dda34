// Loading the criteria, on its own and during an allotment pass that holds the file open.
#include "records/criteria.h"

#include <gtest/gtest.h>

#include <fstream>

#include "record_files.h"
#include "temp_folder.h"

namespace admission {
namespace {

using admission::testing::bytes_of;
using admission::testing::TempFolder;
using admission::testing::write_file;

// Writes over the file's first bytes in place, as criteria entry does.
void overwrite_start(const char* name, const CriteriaRecord& criteria) {
  std::fstream file(name, std::ios::binary | std::ios::in | std::ios::out);
  file.write(reinterpret_cast<const char*>(&criteria), sizeof criteria);
}

class LoadCriteria : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.enter();
    current_criteria() = CriteriaRecord{7, 7, 7, 7, 7, 7};
  }
  void TearDown() override { current_criteria() = {}; }
  TempFolder folder_;
};

TEST_F(LoadCriteria, EveryLoadDuringAPassSeesTheFileAsItIsNow) {
  CriteriaPass pass;
  load_criteria();
  EXPECT_EQ(current_criteria().sc_marks, 7);  // no file yet: the criteria stay
  write_file("criteria", bytes_of(CriteriaRecord{60, 50, 40, 1, 2, 3}));
  load_criteria();
  EXPECT_EQ(current_criteria().sc_marks, 60);
  overwrite_start("criteria", {65, 55, 45, 1, 2, 3});
  load_criteria();
  EXPECT_EQ(current_criteria().com_marks, 55);
  write_file("criteria", std::string("\x10\0\0\0", 4));  // emptied and refilled with 4 bytes
  load_criteria();
  EXPECT_EQ(current_criteria().sc_marks, 16);
  EXPECT_EQ(current_criteria().com_marks, 55);
}

TEST_F(LoadCriteria, ShortFileReplacesOnlyItsLeadingBytes) {
  for (bool during_pass : {false, true}) {
    current_criteria() = CriteriaRecord{7, 0x7F7F7F7F, 7, 7, 7, 7};
    write_file("criteria", bytes_of(CriteriaRecord{60, 50, 40, 1, 2, 3}).substr(0, 6));
    std::optional<CriteriaPass> pass;
    if (during_pass) pass.emplace();
    load_criteria();
    const CriteriaRecord& criteria = current_criteria();
    EXPECT_EQ(criteria.sc_marks, 60) << during_pass;
    EXPECT_EQ(criteria.com_marks, 0x7F7F0032) << during_pass;  // its two low bytes only
    EXPECT_EQ(criteria.art_seats, 7) << during_pass;
  }
}

}  // namespace
}  // namespace admission
