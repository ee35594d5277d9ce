// The item record: its JSON form, the readers of its file and source-app
// members, and their column texts.
#include "readers.hpp"
#include "tessaron/items-store-sqlite/model.hpp"

#include "tessaron/items-store-sqlite/time.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite {

namespace {

using namespace readers;

}  // namespace

json::Ordered to_json(const Item& item) {
  json::Ordered out;
  out["id"] = item.id;
  out["userId"] = kLocalUserId;
  out["source"] = item.source;
  out["text"] = json::nullable(item.text);
  out["image"] = json::nullable(item.image);
  out["createdAt"] = time::format_iso(item.created_at);
  out["updatedAt"] = time::format_iso(item.updated_at);
  out["derivationKind"] = json::nullable(item.derivation_kind);
  out["sourceItemId"] = json::nullable(item.source_item_id);
  out["sourceLanguage"] = json::nullable(item.source_language);
  out["targetLanguage"] = json::nullable(item.target_language);
  out["contentType"] = item.content_type ? json::Ordered(as_str(*item.content_type)) : json::Ordered(nullptr);
  out["subType"] = json::nullable(item.sub_type);
  out["sourceApp"] = item.source_app ? to_json(*item.source_app) : json::Ordered(nullptr);
  out["itemSource"] = item.item_source ? item.item_source->to_json() : json::Ordered(nullptr);
  out["files"] = item.files ? files_to_json(*item.files) : json::Ordered(nullptr);
  out["richContent"] = json::nullable(item.rich_content);
  out["collectionId"] = item.collection_id;
  out["contributorEmail"] = json::nullable(item.contributor_email);
  out["tags"] = item.tags;
  return out;
}

std::string item_json(const Item& item) { return json::dump(to_json(item)); }

std::expected<ItemFile, std::string> read_item_file(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a file object");
  ItemFile file;
  auto name = json::member(value, "name").required_string();
  if (!name) return std::unexpected(name.error());
  file.name = std::move(*name);
  auto mime = json::member(value, "mimeType").optional_string();
  if (!mime) return std::unexpected(mime.error());
  file.mime_type = std::move(*mime);
  auto bytes = json::member(value, "byteLength").required_u64("an unsigned integer");
  if (!bytes) return std::unexpected(bytes.error());
  file.byte_length = *bytes;
  auto asset = json::member(value, "assetId").required_string();
  if (!asset) return std::unexpected(asset.error());
  file.asset_id = std::move(*asset);
  return file;
}

std::expected<std::vector<ItemFile>, std::string> read_item_files(const json::Value& value) {
  if (!value.is_array()) return json::invalid_type(value, "an array of files");
  return json::read_elements(value, read_item_file);
}

std::expected<SourceApp, std::string> read_source_app(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a source app object");
  SourceApp app;
  auto id = json::member(value, "id").required_string();
  if (!id) return std::unexpected(id.error());
  app.id = std::move(*id);
  auto name = json::member(value, "name").required_string();
  if (!name) return std::unexpected(name.error());
  app.name = std::move(*name);
  auto icon = json::member(value, "iconPng").optional_string();
  if (!icon) return std::unexpected(icon.error());
  app.icon_png = std::move(*icon);
  return app;
}

std::string files_column(const std::vector<ItemFile>& files) { return json::dump(files_to_json(files)); }
std::string source_app_column(const SourceApp& app) { return json::dump(to_json(app)); }
std::string rich_content_column(const json::Value& rich) { return json::dump(rich); }

Result<std::vector<ItemFile>> files_from_column(std::string_view text) {
  return from_column<std::vector<ItemFile>>(text, read_item_files);
}

namespace {

// A JSON string's content that reads as it is written: no escapes, no
// control characters, valid UTF-8.
bool plain_string(std::string_view s) {
  for (const char c : s) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return text::is_valid_utf8(s);
}

// Takes a plain string's content up to its closing quote off `text`.
std::optional<std::string> take_plain(std::string_view& text) {
  const auto end = text.find('"');
  if (end == std::string_view::npos || !plain_string(text.substr(0, end))) return std::nullopt;
  std::string out(text.substr(0, end));
  text.remove_prefix(end + 1);
  return out;
}

bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The column text in exactly the form source_app_column writes, with plain
// strings: what the reader would make of it, read without a JSON tree. Any
// other text answers none and goes to the reader.
std::optional<SourceApp> own_source_app(std::string_view text) {
  SourceApp app;
  if (!take(text, "{\"id\":\"")) return std::nullopt;
  auto id = take_plain(text);
  if (!id || !take(text, ",\"name\":\"")) return std::nullopt;
  auto name = take_plain(text);
  if (!name || !take(text, ",\"iconPng\":")) return std::nullopt;
  if (text == "null}") {
    app.icon_png = std::nullopt;
  } else {
    if (!take(text, "\"")) return std::nullopt;
    auto icon = take_plain(text);
    if (!icon || text != "}") return std::nullopt;
    app.icon_png = std::move(*icon);
  }
  app.id = std::move(*id);
  app.name = std::move(*name);
  return app;
}

}  // namespace

Result<SourceApp> source_app_from_column(std::string_view text) {
  if (auto app = own_source_app(text)) return std::move(*app);
  return from_column<SourceApp>(text, read_source_app);
}

Result<json::Value> rich_content_from_column(std::string_view text) {
  try {
    return json::Value::parse(text);
  } catch (const json::Value::exception& e) {
    return std::unexpected(StoreError::json(e.what()));
  }
}

}  // namespace tessaron::items_store_sqlite
