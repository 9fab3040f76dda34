// Temporary folders and whole-file helpers for the tests.
#include "temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace admission::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "admission-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::enter() {
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

std::string read_file(const std::filesystem::path& path) {
  // In pieces, not a character at a time: the kill tests read files of tens of megabytes dozens
  // of times, which took minutes in the unoptimised sanitizer build.
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char piece[std::size_t{1} << 16];
  while (in.read(piece, sizeof piece) || in.gcount() > 0)
    bytes.append(piece, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

}  // namespace admission::testing
