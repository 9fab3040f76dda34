// Record tables made from records in memory, read back by the file layer as the programs read a file.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "records/data_file.h"
#include "records/file_access.h"
#include "records/record_table.h"
#include "records/records.h"

namespace admission {

// A table holding a copy of `records`, read from a temporary file of them that goes again.
inline RecordTable table_of(std::span<const StudentRecord> records) {
  std::string name = (std::filesystem::temp_directory_path() / "records.XXXXXX").string();
  Opened file = create_unique_file(name);
  if (file.error) throw std::runtime_error("cannot make " + name + ": " + file.error.reason());
  const std::string_view bytes(reinterpret_cast<const char*>(records.data()), records.size_bytes());
  const FileError written = write_all(file.file.fd(), bytes);
  static_cast<void>(file.file.close());
  RecordTable table;
  if (!written) table = DataFile(name.c_str(), FileMode::ReadExisting).read_to_end();
  static_cast<void>(remove_file(name.c_str()));
  if (written) throw std::runtime_error("cannot write " + name + ": " + written.reason());
  return table;
}

}  // namespace admission
