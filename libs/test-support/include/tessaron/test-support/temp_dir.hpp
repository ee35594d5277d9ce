#pragma once

// A private folder for a test or benchmark: made with mkdtemp under the
// system's temporary folder, named by its canonical path (no link on the way
// to it), and removed with all it holds when dropped.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaron::test_support {

class TempDir {
 public:
  // `prefix` starts the folder's name ("tessaron-files" gives
  // "tessaron-files-XXXXXX").
  explicit TempDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not make a folder like " + pattern);
    path_ = std::filesystem::canonical(pattern);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tessaron::test_support
