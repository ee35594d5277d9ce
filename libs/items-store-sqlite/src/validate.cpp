#include "tessaron/items-store-sqlite/validate.hpp"

#include <cmath>

#include "tessaron/items-store-sqlite/time.hpp"
#include "tessaron/json/rich_platform.hpp"
#include "tessaron/text/trim.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite::validate {

namespace {

std::unexpected<StoreError> fail(std::string_view message, std::uint16_t status = 400) {
  return std::unexpected(StoreError::invalid_input(std::string(message), status));
}

bool is_id_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_ascii_alnum(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool has_control_char(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = text::next_code_point(text, pos);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return true;
  }
  return false;
}

// A collection scope: an object whose "id" is "default" or an item id.
bool is_scope(const json::Value& scope) {
  const json::Value* id = json::find(scope, "id");
  if (id == nullptr || !id->is_string()) return false;
  const auto& text = id->get_ref<const std::string&>();
  return text == kDefaultCollectionId || is_item_id(text);
}

bool is_nonempty(const std::optional<std::string>& text) { return text && !text->empty(); }

const json::Value* member(const json::Value& object, std::string_view key) { return json::find(object, key); }

bool is_text(const json::Value* v) { return v != nullptr && v->is_string(); }

bool is_null_or_text(const json::Value* v) { return v != nullptr && (v->is_null() || v->is_string()); }

}  // namespace

bool is_item_id(std::string_view text) noexcept {
  if (text.size() != 21) return false;
  for (char c : text) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

bool is_asset_id(std::string_view text) noexcept {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

std::string_view js_trim(std::string_view text) noexcept { return text::trim(text); }

std::optional<std::filesystem::path> asset_file_path(const std::filesystem::path& copies_dir,
                                                     std::string_view item_id, std::string_view asset_id) {
  if (!is_item_id(item_id) || !is_asset_id(asset_id)) return std::nullopt;
  return copies_dir / std::string(item_id) / std::string(asset_id);
}

Status check_filter(const ItemsFilter& filter) {
  if (filter.collection && !is_scope(*filter.collection)) return fail("Invalid collection");
  if (filter.collections) {
    if (filter.collection || filter.collections->size() > 20) return fail("Invalid collection");
    for (const json::Value& scope : *filter.collections) {
      if (!is_scope(scope)) return fail("Invalid collection");
    }
  }
  if (is_nonempty(filter.search) && text::utf16_length(*filter.search) > 1000) return fail("Invalid search");
  if (filter.tags.size() > 20) return fail("Invalid tag");
  for (const std::string& tag : filter.tags) {
    const std::size_t units = text::utf16_length(tag);
    if (units < 1 || units > 256) return fail("Invalid tag");
  }
  if (filter.sources.size() > 20) return fail("Invalid source");
  for (const ItemsSource& source : filter.sources) {
    const std::size_t units = text::utf16_length(source.id);
    if ((source.kind != "app" && source.kind != "origin") || units < 1 || units > 256) return fail("Invalid source");
  }
  for (const std::string& type : filter.types) {
    if (!parse_item_type(type)) return fail("Invalid type");
  }
  if (filter.range) {
    if (is_nonempty(filter.range->before) && !time::parse_iso(*filter.range->before)) return fail("Invalid before");
    if (is_nonempty(filter.range->since) && !time::parse_iso(*filter.range->since)) return fail("Invalid since");
  }
  return {};
}

bool is_subtype_form(std::string_view sub_type) noexcept {
  if (sub_type.empty() || sub_type.size() > 64 || !is_ascii_alnum(sub_type[0])) return false;
  for (char c : sub_type.substr(1)) {
    if (!is_ascii_alnum(c) && c != '#' && c != '+' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

Status check_item_subtype(std::optional<ItemType> type, const std::optional<std::string>& sub_type) {
  if (!sub_type) return {};
  const std::string_view s = *sub_type;
  if (!is_subtype_form(s) || !type) return fail("Invalid item subtype");
  bool allowed = false;
  switch (*type) {
    case ItemType::Text: allowed = s == "math" || s == "markdown"; break;
    case ItemType::Code: allowed = true; break;
    case ItemType::Image: allowed = s == "screenshot"; break;
    case ItemType::Link:
    case ItemType::Files: allowed = false; break;
    case ItemType::RichContent:
      for (std::string_view a : {"rtf", "html", "image", "figma", "tsv-table", "plain-text", "excalidraw",
                                 "office-word", "office-excel"}) {
        if (s == a) allowed = true;
      }
      break;
  }
  if (!allowed) return fail("Invalid item subtype");
  return {};
}

bool is_base64_body(std::string_view text) noexcept {
  std::size_t stripped = 0;
  while (!text.empty() && text.back() == '=') {
    text.remove_suffix(1);
    ++stripped;
  }
  if (stripped > 2 || text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '+' && c != '/') return false;
  }
  return true;
}

Result<std::optional<SourceApp>> check_source_app(const std::optional<SourceApp>& app) {
  if (!app) return std::optional<SourceApp>{};
  const std::string_view id = js_trim(app->id);
  const std::string_view name = js_trim(app->name);
  if (id.empty() || name.empty()) return fail("Invalid source app");
  if (text::utf16_length(app->id) > 255 || text::utf16_length(app->name) > 255) return fail("Invalid source app");
  if (has_control_char(app->id) || has_control_char(app->name)) return fail("Invalid source app");
  if (app->icon_png) {
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    const std::string_view icon = *app->icon_png;
    if (!icon.starts_with(kPrefix)) return fail("Invalid source app");
    const std::string_view body = icon.substr(kPrefix.size());
    if (body.size() < 11 || text::utf16_length(icon) > 49'152 || !body.starts_with("iVBORw0KGgo") ||
        !is_base64_body(body)) {
      return fail("Invalid source app");
    }
  }
  return std::optional<SourceApp>{SourceApp{std::string(id), std::string(name), app->icon_png}};
}

Result<std::optional<ItemSource>> check_item_source(const std::optional<ItemSource>& source) {
  if (!source) return std::optional<ItemSource>{};
  auto valid = source->validate();
  if (!valid) return fail("Invalid item source");
  return std::optional<ItemSource>{std::move(*valid)};
}

Result<std::string> check_collection_name(std::string_view name) {
  const std::string_view trimmed = js_trim(name);
  if (trimmed.empty() || text::utf16_length(trimmed) > 100) return fail("Invalid collection name");
  return std::string(trimmed);
}

Status check_rich_copy_conflict(const std::optional<json::Value>& rich, const std::optional<std::string>& image,
                                const std::optional<std::vector<ItemFile>>& files) {
  if (rich && image) return fail("A rich copy cannot also carry an image");
  if (!files || files->empty()) return {};
  std::vector<std::string_view> reserved;
  if (rich) {
    if (const json::Value* assets = member(*rich, "assets"); assets != nullptr && assets->is_array()) {
      for (const json::Value& asset : *assets) {
        const json::Value* id = member(asset, "id");
        if (is_text(id)) reserved.push_back(id->get_ref<const std::string&>());
      }
    }
  }
  if (image && image->starts_with("asset:") && is_asset_id(std::string_view(*image).substr(6))) {
    reserved.push_back(std::string_view(*image).substr(6));
  }
  for (const ItemFile& file : *files) {
    for (std::string_view id : reserved) {
      if (file.asset_id == id) return fail("Invalid files");
    }
  }
  return {};
}

Result<AssetTable> check_rich_assets(const json::Value& assets) {
  AssetTable table;
  for (const json::Value& asset : assets) {
    const json::Value* id = member(asset, "id");
    if (!asset.is_object() || !is_text(id) || !is_asset_id(id->get_ref<const std::string&>()) ||
        table.kinds.contains(id->get_ref<const std::string&>())) {
      return fail("Invalid or duplicate asset ID");
    }
    const json::Value* kind = member(asset, "kind");
    if (!is_text(kind) || (*kind != "preview" && *kind != "native")) return fail("Invalid clipboard asset");
    const bool preview = *kind == "preview";
    const json::Value* content_type = member(asset, "contentType");
    if (!is_text(content_type) || *content_type != (preview ? "image/png" : "application/octet-stream")) {
      return fail("Invalid clipboard asset");
    }
    const json::Value* length = member(asset, "byteLength");
    if (length == nullptr || !length->is_number()) return fail("Invalid clipboard asset");
    std::uint64_t bytes = 0;
    if (auto exact = json::as_u64(*length)) {
      bytes = *exact;
    } else {
      const double d = length->get<double>();
      if (!std::isfinite(d) || d < 0 || std::floor(d) != d) return fail("Invalid clipboard asset");
      if (d > static_cast<double>(kMaxRichAssetBytes)) return fail("Clipboard asset exceeds the size limit", 413);
      bytes = static_cast<std::uint64_t>(d);
    }
    if (bytes > kMaxRichAssetBytes) return fail("Clipboard asset exceeds the size limit", 413);
    table.kinds.emplace(id->get<std::string>(), preview);
    table.total_bytes += bytes;
  }
  return table;
}

Status check_rich_format(const json::Value& format, const AssetTable& assets) {
  const json::Value* type = member(format, "type");
  const json::Value* status = member(format, "status");
  if (!format.is_object() || !is_text(type) || type->get_ref<const std::string&>().empty() || !is_text(status)) {
    return fail("Invalid captured format");
  }
  const auto& s = status->get_ref<const std::string&>();
  const json::Value* asset_id = member(format, "assetId");
  if (s == "captured") {
    if (!is_text(asset_id)) return fail("Captured format references a missing native asset");
    auto it = assets.kinds.find(asset_id->get_ref<const std::string&>());
    if (it == assets.kinds.end() || it->second) return fail("Captured format references a missing native asset");
    return {};
  }
  if (s == "too_large" || s == "unavailable") {
    if (asset_id == nullptr || !asset_id->is_null()) return fail("Unavailable formats cannot reference assets");
    return {};
  }
  return fail("Invalid captured format");
}

Status check_rich_structure(const json::Value& structure) {
  if (!structure.is_object()) return fail("Invalid clipboard structure");
  if (const json::Value* tables = member(structure, "tables")) {
    if (!tables->is_array()) return fail("Invalid clipboard structure");
    for (const json::Value& table : *tables) {
      const json::Value* rows = member(table, "rows");
      if (!table.is_object() || rows == nullptr || !rows->is_array()) return fail("Invalid clipboard structure");
      for (const json::Value& row : *rows) {
        if (!row.is_array()) return fail("Invalid clipboard structure");
        for (const json::Value& cell : row) {
          if (!cell.is_string()) return fail("Invalid clipboard structure");
        }
      }
    }
    return {};
  }
  if (const json::Value* elements = member(structure, "elements")) {
    if (!elements->is_array()) return fail("Invalid clipboard structure");
    for (const json::Value& element : *elements) {
      if (!element.is_object()) return fail("Invalid clipboard structure");
    }
    return {};
  }
  return fail("Invalid clipboard structure");
}

Result<std::uint64_t> derived_size(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::uint64_t{0};
  if (value->is_string()) return static_cast<std::uint64_t>(value->get_ref<const std::string&>().size());
  try {
    return static_cast<std::uint64_t>(value->dump().size());
  } catch (const json::Value::exception& e) {
    return std::unexpected(StoreError::json(e.what()));
  }
}

Status check_rich_content(const json::Value& rich) {
  if (!rich.is_object()) return fail("Invalid rich content");
  const json::Value* version = member(rich, "version");
  const json::Value* platform = member(rich, "platform");
  const json::Value* edited = member(rich, "textEdited");
  if (version == nullptr || !version->is_number() || version->get<double>() != 1.0 || !is_text(platform) ||
      !json::is_rich_platform(platform->get_ref<const std::string&>()) || edited == nullptr || !edited->is_boolean()) {
    return fail("Unsupported rich content schema");
  }
  const json::Value* items = member(rich, "items");
  if (items == nullptr || !items->is_array() || items->empty()) return fail("Rich content must contain at least one item");
  if (items->size() > kMaxRichItems) return fail("Too many clipboard items", 413);
  const json::Value* assets = member(rich, "assets");
  if (assets == nullptr || !assets->is_array()) return fail("Invalid asset list");
  if (assets->size() > kMaxRichAssets) return fail("Too many clipboard assets", 413);
  auto table = check_rich_assets(*assets);
  if (!table) return std::unexpected(table.error());
  if (table->total_bytes > kMaxRichTotalBytes) return fail("Clipboard assets exceed the total size limit", 413);
  std::uint64_t derived = 0;
  std::size_t formats_seen = 0;
  for (const json::Value& item : *items) {
    const json::Value* formats = member(item, "formats");
    const json::Value* images = member(item, "images");
    if (!item.is_object() || formats == nullptr || !formats->is_array() || images == nullptr || !images->is_array() ||
        !is_null_or_text(member(item, "text")) || !is_null_or_text(member(item, "html"))) {
      return fail("Invalid clipboard item");
    }
    for (const json::Value& format : *formats) {
      if (auto ok = check_rich_format(format, *table); !ok) return ok;
    }
    const json::Value* structure = member(item, "structure");
    if (structure == nullptr) return fail("Invalid clipboard structure");
    if (!structure->is_null()) {
      if (auto ok = check_rich_structure(*structure); !ok) return ok;
    }
    for (const json::Value& image : *images) {
      if (!image.is_string()) return fail("Image references a missing preview asset");
      auto it = table->kinds.find(image.get_ref<const std::string&>());
      if (it == table->kinds.end() || !it->second) return fail("Image references a missing preview asset");
    }
    for (const char* key : {"text", "html", "structure"}) {
      auto size = derived_size(member(item, key));
      if (!size) return std::unexpected(size.error());
      derived += *size;
    }
    if (derived > kMaxDerivedBytes) return fail("Derived clipboard content exceeds the size limit", 413);
    formats_seen += formats->size();
  }
  if (formats_seen > kMaxRichFormats) return fail("Too many clipboard formats", 413);
  return {};
}

}  // namespace tessaron::items_store_sqlite::validate
