// Loading the criteria, on its own and through the reader of an allotment pass.
#include "records/criteria.h"

#include <gtest/gtest.h>

#include <fstream>

#include "record_files.h"
#include "shell/session.h"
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
  void SetUp() override { folder_.enter(); }
  void TearDown() override { session().criteria = {}; }
  TempFolder folder_;
};

TEST_F(LoadCriteria, EveryLoadOfAReaderSeesTheFileAsItIsNow) {
  CriteriaReader reader;
  CriteriaRecord criteria{7, 7, 7, 7, 7, 7};
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 7);  // no file yet: the criteria stay
  write_file("criteria", bytes_of(CriteriaRecord{60, 50, 40, 1, 2, 3}));
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 60);
  overwrite_start("criteria", {65, 55, 45, 1, 2, 3});
  reader.load(criteria);
  EXPECT_EQ(criteria.com_marks, 55);
  write_file("criteria", std::string("\x10\0\0\0", 4));  // emptied and refilled with 4 bytes
  reader.load(criteria);
  EXPECT_EQ(criteria.sc_marks, 16);
  EXPECT_EQ(criteria.com_marks, 55);
}

TEST_F(LoadCriteria, ShortFileReplacesOnlyItsLeadingBytes) {
  write_file("criteria", bytes_of(CriteriaRecord{60, 50, 40, 1, 2, 3}).substr(0, 6));
  for (bool through_reader : {false, true}) {
    CriteriaRecord& criteria = session().criteria;
    criteria = CriteriaRecord{7, 0x7F7F7F7F, 7, 7, 7, 7};
    if (through_reader) {
      CriteriaReader reader;
      reader.load(criteria);
    } else {
      load_criteria();
    }
    EXPECT_EQ(criteria.sc_marks, 60) << through_reader;
    EXPECT_EQ(criteria.com_marks, 0x7F7F0032) << through_reader;  // its two low bytes only
    EXPECT_EQ(criteria.art_seats, 7) << through_reader;
  }
}

}  // namespace
}  // namespace admission
