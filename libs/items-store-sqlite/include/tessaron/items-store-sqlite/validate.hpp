#pragma once

// The rules every store operation applies to what it is handed, before the
// database is touched. Failures are InvalidInput errors with fixed messages.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/item_type.hpp"
#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite::validate {

inline constexpr std::uint64_t kMaxRichAssetBytes = 8'388'608;
inline constexpr std::uint64_t kMaxRichTotalBytes = 33'554'432;
inline constexpr std::uint64_t kMaxDerivedBytes = 524'288;
inline constexpr std::size_t kMaxRichItems = 32;
inline constexpr std::size_t kMaxRichAssets = 128;
inline constexpr std::size_t kMaxRichFormats = 128;

bool is_item_id(std::string_view text) noexcept;
bool is_asset_id(std::string_view text) noexcept;
std::string_view js_trim(std::string_view text) noexcept;

// The file of one asset of a stored item, "<copies>/<item id>/<asset id>".
// Ids come from the interface and from synced records, so a path is only
// made of ids of their exact forms: nothing can name a file outside the
// item's folder.
std::optional<std::filesystem::path> asset_file_path(const std::filesystem::path& copies_dir,
                                                     std::string_view item_id, std::string_view asset_id);

Status check_filter(const ItemsFilter& filter);
Status check_item_subtype(std::optional<ItemType> type, const std::optional<std::string>& sub_type);
// The sub-type rule alone, whatever the item type (step 2 of the rule).
bool is_subtype_form(std::string_view sub_type) noexcept;
Result<std::optional<SourceApp>> check_source_app(const std::optional<SourceApp>& app);
bool is_base64_body(std::string_view text) noexcept;
Result<std::optional<ItemSource>> check_item_source(const std::optional<ItemSource>& source);
Result<std::string> check_collection_name(std::string_view name);

Status check_rich_copy_conflict(const std::optional<json::Value>& rich, const std::optional<std::string>& image,
                                const std::optional<std::vector<ItemFile>>& files);
Status check_rich_content(const json::Value& rich);

struct AssetTable {
  // Asset id -> true for a preview asset, false for a native one.
  std::map<std::string, bool, std::less<>> kinds;
  std::uint64_t total_bytes = 0;
};
Result<AssetTable> check_rich_assets(const json::Value& assets);
Status check_rich_format(const json::Value& format, const AssetTable& assets);
Status check_rich_structure(const json::Value& structure);
// Bytes a derived value takes: a text its UTF-8 length, anything else its
// compact JSON text; absent or null 0.
Result<std::uint64_t> derived_size(const json::Value* value);

}  // namespace tessaron::items_store_sqlite::validate
