#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "tessaron/items-store-sqlite/classifier.hpp"
#include "tessaron/items-store-sqlite/store.hpp"

namespace tessaron::local_items {

inline constexpr const char* kDeviceIdFile = "device-id";

// The device id kept in "device-id" in `data_dir`: read and trimmed, or made
// anew and written without a line end when the file is missing, blank, or
// holds a text that cannot stand in a revision (line breaks, control
// characters, broken UTF-8).
std::expected<std::string, std::string> read_or_create_device_id(const std::filesystem::path& data_dir);

// The opened item store of the application.
class LocalItems {
 public:
  static std::expected<LocalItems, std::string> open(
      const std::filesystem::path& data_dir,
      std::shared_ptr<const items_store_sqlite::Classifier> classifier = nullptr,
      std::shared_ptr<const items_store_sqlite::Clock> clock = nullptr);

  const std::string& device_id() const noexcept { return device_id_; }
  const std::filesystem::path& database_path() const noexcept { return database_path_; }
  items_store_sqlite::SqliteItemStore& store() noexcept { return *store_; }

 private:
  LocalItems(std::string device_id, std::filesystem::path database_path,
             std::unique_ptr<items_store_sqlite::SqliteItemStore> store)
      : device_id_(std::move(device_id)), database_path_(std::move(database_path)), store_(std::move(store)) {}

  std::string device_id_;
  std::filesystem::path database_path_;
  std::unique_ptr<items_store_sqlite::SqliteItemStore> store_;
};

}  // namespace tessaron::local_items
