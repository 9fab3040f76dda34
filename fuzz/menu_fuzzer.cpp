// libFuzzer target: the whole menu dialogue on arbitrary input bytes, in a private temporary folder.
// Crashes, sanitizer reports, leaks and hangs are found by libFuzzer; broken file rules abort here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "menu_session.h"

namespace {

std::string folder;

void remove_folder() {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The data files are opened by relative name: each fuzzing process works in a fresh folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "admission-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("admission fuzz: cannot make a temporary folder");
    abort();
  }
  folder = pattern;
  atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = admission::fuzzing::run_menu_session({reinterpret_cast<const char*>(data), size});
  if (!problem.empty()) {
    std::fprintf(stderr, "admission fuzz: %s\n", problem.c_str());
    abort();
  }
  return 0;
}
