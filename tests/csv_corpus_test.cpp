// The CSV fuzz target's seed corpus and a few pathological inputs, replayed in the normal suite
// through the same check the fuzzer makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "csv_check.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

TEST(CsvCorpus, EverySeedReadsAsTheReferenceReadsIt) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ADMISSION_CSV_CORPUS))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 5u) << ADMISSION_CSV_CORPUS;
  for (const auto& file : files) EXPECT_EQ(fuzzing::check_csv(read_file(file)), "") << file.filename();
}

TEST(CsvCorpus, PathologicalInputs) {
  const std::string header = "name,roll,eng,math,science,sst,language,preferred_stream\n";
  const std::string inputs[] = {
      std::string(5000, '"'),
      std::string(5000, ','),
      std::string(5000, '\n'),
      std::string(5000, '\r'),
      "\"" + std::string(4000, 'x'),
      header + std::string(100, '\'') + ",1,1,1,1,1,1,1\n",
      header + "\"" + std::string(40, '"') + "\",1,1,1,1,1,1,1\n",
      std::string("\xEF\xBB"),
      std::string("\0,\0\n\0", 5),
  };
  for (const std::string& input : inputs) EXPECT_EQ(fuzzing::check_csv(input), "") << input.substr(0, 20);
}

}  // namespace
}  // namespace admission::testing
