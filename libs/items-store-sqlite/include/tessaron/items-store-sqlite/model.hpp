#pragma once

// The item records as they cross to the interface, their JSON forms and the
// column texts they are stored as.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/snapshot/item_records.hpp"
#include "tessaron/snapshot/item_source.hpp"
#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/item_type.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

using snapshot::ItemSource;

inline constexpr std::string_view kLocalUserId = "local";
inline constexpr std::string_view kDefaultCollectionId = "default";

// The application a copy came from and each file it holds: the capture's
// records, defined once with their writers in libs/snapshot.
using snapshot::ItemFile;
using snapshot::SourceApp;

// The fields every form of an item holds with the same meaning: the item the
// interface asks for (NewItem, and the command argument it is read from), the
// item the store gives back (Item) and the item sync exchanges (ItemSnapshot).
// Each form adds its own fields and keeps its own JSON form. The content type
// and the item source are left to each form: Item holds the content type
// checked, the command argument the item source unread.
struct ItemFields {
  std::string id;
  std::string source;
  std::optional<std::string> text;
  std::optional<std::string> image;
  std::optional<std::string> sub_type;
  std::optional<std::vector<ItemFile>> files;
  std::optional<std::string> derivation_kind;
  std::optional<std::string> source_item_id;
  std::optional<std::string> source_language;
  std::optional<std::string> target_language;
  std::optional<SourceApp> source_app;
  std::optional<json::Value> rich_content;

  // Each form has its own == too, so that comparing two items never looks at
  // these fields alone.
  bool operator==(const ItemFields&) const = default;
};

struct Item : ItemFields {
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<ItemType> content_type;
  std::optional<ItemSource> item_source;
  // The effective collection, as item reads give it.
  std::string collection_id = std::string(kDefaultCollectionId);
  std::optional<std::string> contributor_email;
  std::vector<std::string> tags;

  bool operator==(const Item&) const = default;
};

// What create_item is given; a new item lies in the default collection and
// has no tags.
struct NewItem : ItemFields {
  std::optional<std::string> content_type;
  std::optional<ItemSource> item_source;

  bool operator==(const NewItem&) const = default;
};

// Writers: compact JSON with every key in its fixed order; absent values are null.
json::Ordered to_json(const Item& item);
// The same JSON, the item's texts moved into it.
json::Ordered to_json(Item&& item);
using snapshot::files_to_json;
using snapshot::to_json;
std::string item_json(const Item& item);
// The item's JSON written straight as the page's channel carries it: the
// bytes json::append_ascii gives for to_json(item), without the tree.
void append_ascii(std::string& out, const Item& item);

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
