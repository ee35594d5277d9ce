#pragma once

// The records a copy carries unchanged from the capture to the store and
// back out to the interface: the application the copy came from and each file
// it holds. One definition and one JSON writer serve both sides; the store
// keeps the readers with its other record readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/json/json.hpp"

namespace tessaron::snapshot {

// The application a copy came from.
struct SourceApp {
  std::string id;
  std::string name;
  std::optional<std::string> icon_png;  // "data:image/png;base64,..."

  bool operator==(const SourceApp&) const = default;
};

// One file of a copy, staged into its capture folder.
struct ItemFile {
  std::string name;  // sanitized display name, never used as a path
  std::optional<std::string> mime_type;
  std::uint64_t byte_length = 0;
  std::string asset_id;  // also the file's name in the capture folder

  bool operator==(const ItemFile&) const = default;
};

// Compact records with every key in its fixed order; absent values are null.
// {"id","name","iconPng"}
json::Ordered to_json(const SourceApp& app);
// {"name","mimeType","byteLength","assetId"}
json::Ordered to_json(const ItemFile& file);
// An array of the files in their order.
json::Ordered files_to_json(const std::vector<ItemFile>& files);

}  // namespace tessaron::snapshot
