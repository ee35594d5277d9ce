#pragma once

// Small helpers for the store tests: a clock set by hand, a temporary folder,
// whole-file reads and writes, and open options.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tessaron/items-store-sqlite/clock.hpp"
#include "tessaron/items-store-sqlite/store.hpp"

namespace tessaron::items_store_sqlite::testing {

// A clock the test sets by hand.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t ms = 1'700'000'000'000) : ms_(ms) {}
  std::int64_t now_ms() const override { return ms_.load(); }
  void set(std::int64_t ms) { ms_.store(ms); }
  void advance(std::int64_t ms) { ms_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> ms_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaron-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline OpenOptions options(std::shared_ptr<const Clock> clock, std::string device = "device-a") {
  OpenOptions o;
  o.device_id = std::move(device);
  o.clock = std::move(clock);
  return o;
}

}  // namespace tessaron::items_store_sqlite::testing
