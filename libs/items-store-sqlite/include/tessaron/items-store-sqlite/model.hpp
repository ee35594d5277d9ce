#pragma once

// The item records as they cross to the interface, their JSON forms and the
// column texts they are stored as.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/item-source/item_source.hpp"
#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/item_type.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

using item_source::ItemSource;

inline constexpr std::string_view kLocalUserId = "local";
inline constexpr std::string_view kDefaultCollectionId = "default";

struct ItemFile {
  std::string name;
  std::optional<std::string> mime_type;
  std::uint64_t byte_length = 0;
  std::string asset_id;

  bool operator==(const ItemFile&) const = default;
};

struct SourceApp {
  std::string id;
  std::string name;
  std::optional<std::string> icon_png;

  bool operator==(const SourceApp&) const = default;
};

struct Item {
  std::string id;
  std::string source;
  std::optional<std::string> text;
  std::optional<std::string> image;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> derivation_kind;
  std::optional<std::string> source_item_id;
  std::optional<std::string> source_language;
  std::optional<std::string> target_language;
  std::optional<ItemType> content_type;
  std::optional<std::string> sub_type;
  std::optional<SourceApp> source_app;
  std::optional<ItemSource> item_source;
  std::optional<std::vector<ItemFile>> files;
  std::optional<json::Value> rich_content;
  std::string collection_id = std::string(kDefaultCollectionId);
  std::optional<std::string> contributor_email;
  std::vector<std::string> tags;
};

// What create_item is given; a new item lies in the default collection and
// has no tags.
struct NewItem {
  std::string id;
  std::string source;
  std::optional<std::string> text;
  std::optional<std::string> image;
  std::optional<std::string> content_type;
  std::optional<std::string> sub_type;
  std::optional<std::vector<ItemFile>> files;
  std::optional<std::string> derivation_kind;
  std::optional<std::string> source_item_id;
  std::optional<std::string> source_language;
  std::optional<std::string> target_language;
  std::optional<SourceApp> source_app;
  std::optional<ItemSource> item_source;
  std::optional<json::Value> rich_content;
};

// Writers: compact JSON with every key in its fixed order; absent values are null.
json::Ordered to_json(const Item& item);
json::Ordered to_json(const ItemFile& file);
json::Ordered to_json(const SourceApp& app);
json::Ordered files_to_json(const std::vector<ItemFile>& files);
std::string item_json(const Item& item);
// Shared small field writers.
json::Ordered optional_value(const std::optional<json::Value>& value);
json::Ordered optional_bool(const std::optional<bool>& value);

// Readers of values handed over by the interface or a peer. Unknown keys are
// ignored; a failure is the reader's complaint.
std::expected<ItemFile, std::string> read_item_file(const json::Value& value);
std::expected<std::vector<ItemFile>, std::string> read_item_files(const json::Value& value);
std::expected<SourceApp, std::string> read_source_app(const json::Value& value);

// Stored column texts. Reading refuses a key given twice; a refusal is a
// StoreError of kind Json.
std::string files_column(const std::vector<ItemFile>& files);
std::string source_app_column(const SourceApp& app);
std::string rich_content_column(const json::Value& rich);
Result<std::vector<ItemFile>> files_from_column(std::string_view text);
Result<SourceApp> source_app_from_column(std::string_view text);
Result<json::Value> rich_content_from_column(std::string_view text);

}  // namespace tessaron::items_store_sqlite
