// A fresh temporary folder for one test, made the current folder while it lives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace admission::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Makes this folder the current one until the object dies.
  void enter();

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
bool file_exists(const std::filesystem::path& path);

}  // namespace admission::testing
