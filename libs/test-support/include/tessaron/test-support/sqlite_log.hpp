#pragma once

// What a test can see of a SQLite file's write-ahead log from outside: how
// many pages it holds and whether it started again from its beginning
// (which it does only once every page in it was copied back into the file).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tessaron::test_support {

// The log's first salt, which each start of the log from its beginning
// changes; 0 without a log.
inline std::uint32_t log_salt(const std::filesystem::path& wal) {
  std::ifstream in(wal, std::ios::binary);
  unsigned char bytes[20] = {};
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return 0;
  return (std::uint32_t{bytes[16]} << 24) | (std::uint32_t{bytes[17]} << 16) | (std::uint32_t{bytes[18]} << 8) |
         std::uint32_t{bytes[19]};
}

// The pages the log's file has room for (it does not shrink when the log
// starts again): the most it held since it was made.
inline std::uintmax_t log_file_pages(const std::filesystem::path& wal, std::uintmax_t page_size) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(wal, error);
  constexpr std::uintmax_t kHeader = 32, kFrameHeader = 24;
  return error || size < kHeader ? 0 : (size - kHeader) / (page_size + kFrameHeader);
}

}  // namespace tessaron::test_support
