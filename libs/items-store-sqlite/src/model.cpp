// The item record: its JSON form, the readers of its file and source-app
// members, and their column texts.
#include "readers.hpp"
#include "tessaron/items-store-sqlite/model.hpp"

#include "tessaron/items-store-sqlite/time.hpp"
#include "tessaron/text/utf.hpp"

#include <type_traits>

namespace tessaron::items_store_sqlite {

namespace {

using namespace readers;

}  // namespace

namespace {

// A value of the item, copied from a const item and moved from another.
template <class Item, class T>
decltype(auto) pass(T& value) {
  // The choice hangs on the item's constness, which the caller names explicitly. With a non-const
  // item the value is handed over as an rvalue, so the item must not be read for it afterwards.
  if constexpr (std::is_const_v<Item>) {
    return static_cast<const T&>(value);
  } else {
    return std::move(value);
  }
}

// An empty optional becomes JSON null, so its key is still present in the object. After a move the
// optional still counts as filled, but its content is unspecified.
template <class Item, class Optional>
json::Ordered nullable_of(Optional& value) {
  if (!value) return json::Ordered(nullptr);
  return json::Ordered(pass<Item>(*value));
}

// The item's JSON object, its keys in their order. The object's storage is
// taken at once and each key appended (they are distinct by construction),
// instead of growing and searching it key by key.
template <class I>
json::Ordered item_to_json(I& item) {
  json::Ordered out = json::Ordered::object();
  auto& members = *out.get_ptr<json::Ordered::object_t*>();
  // Twenty is the number of keys put below, with sourceApp counted once for its two branches.
  // Raise it when adding a key; too small a number would cost a reallocation, not a wrong result.
  members.reserve(20);
  auto put = [&members](const char* key, json::Ordered value) { members.emplace_back(key, std::move(value)); };
  put("id", json::Ordered(pass<I>(item.id)));
  put("userId", json::Ordered(kLocalUserId));
  put("source", json::Ordered(pass<I>(item.source)));
  put("text", nullable_of<I>(item.text));
  put("image", nullable_of<I>(item.image));
  put("createdAt", json::Ordered(time::format_iso(item.created_at)));
  put("updatedAt", json::Ordered(time::format_iso(item.updated_at)));
  put("derivationKind", nullable_of<I>(item.derivation_kind));
  put("sourceItemId", nullable_of<I>(item.source_item_id));
  put("sourceLanguage", nullable_of<I>(item.source_language));
  put("targetLanguage", nullable_of<I>(item.target_language));
  put("contentType", item.content_type ? json::Ordered(as_str(*item.content_type)) : json::Ordered(nullptr));
  put("subType", nullable_of<I>(item.sub_type));
  if (item.source_app) {
    json::Ordered app = json::Ordered::object();
    auto& app_members = *app.get_ptr<json::Ordered::object_t*>();
    app_members.reserve(3);
    app_members.emplace_back("id", json::Ordered(pass<I>(item.source_app->id)));
    app_members.emplace_back("name", json::Ordered(pass<I>(item.source_app->name)));
    app_members.emplace_back("iconPng", nullable_of<I>(item.source_app->icon_png));
    put("sourceApp", std::move(app));
  } else {
    put("sourceApp", json::Ordered(nullptr));
  }
  // The item source, files and rich content do not go through pass, so they are not handed over as
  // rvalues even when the item is expiring.
  put("itemSource", item.item_source ? item.item_source->to_json() : json::Ordered(nullptr));
  put("files", item.files ? files_to_json(*item.files) : json::Ordered(nullptr));
  put("richContent", json::nullable(item.rich_content));
  put("collectionId", json::Ordered(pass<I>(item.collection_id)));
  put("contributorEmail", nullable_of<I>(item.contributor_email));
  json::Ordered tags = json::Ordered::array();
  auto& tag_values = *tags.get_ptr<json::Ordered::array_t*>();
  tag_values.reserve(item.tags.size());
  for (auto& tag : item.tags) tag_values.emplace_back(pass<I>(tag));
  put("tags", std::move(tags));
  return out;
}

}  // namespace

// Here the template parameter deduces to a const item, so pass copies and the caller's item is
// left as it was.
json::Ordered to_json(const Item& item) { return item_to_json(item); }
// The named parameter is a non-const lvalue inside the body, so the template parameter deduces to
// plain Item and pass moves the strings out of the caller's item.
json::Ordered to_json(Item&& item) { return item_to_json(item); }

std::string item_json(const Item& item) { return json::dump(to_json(item)); }

namespace {

// The key comes with its own punctuation, comma and colon included, and is appended unescaped, so
// it must be a ready JSON fragment. A missing text under ,"text": adds ,"text":null to the output.
void append_text(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  out += key;
  if (value) {
    json::append_ascii_string(out, *value);
  } else {
    out += "null";
  }
}

void append_item_source(std::string& out, const ItemSource& source) {
  out += "{\"version\":";
  out += std::to_string(source.version);
  out += ",\"basis\":";
  json::append_ascii_string(out, snapshot::as_str(source.basis));
  out += ",\"path\":[";
  bool first = true;
  for (const auto& node : source.path) {
    // The comma goes before each node but the first, so an empty path gives [] and two nodes are
    // parted by one comma.
    if (!first) out += ',';
    first = false;
    out += "{\"kind\":";
    json::append_ascii_string(out, node.kind);
    // Labels a node lacks are left out, not written as null.
    const std::pair<std::string_view, const std::optional<std::string>*> labels[] = {
        {",\"id\":", &node.id}, {",\"name\":", &node.name}, {",\"icon\":", &node.icon}};
    for (const auto& [key, label] : labels) {
      // Only filled labels get here, so append_text does not take its null branch. The key's
      // leading comma is right for each label because kind has already been written.
      if (*label) append_text(out, key, *label);
    }
    out += '}';
  }
  out += "]}";
}

// An empty list is written as []. A missing mimeType is written as null, unlike the labels of a
// source node, which are left out.
void append_files(std::string& out, const std::vector<ItemFile>& files) {
  out += '[';
  bool first = true;
  for (const ItemFile& file : files) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    json::append_ascii_string(out, file.name);
    append_text(out, ",\"mimeType\":", file.mime_type);
    out += ",\"byteLength\":";
    out += std::to_string(file.byte_length);
    out += ",\"assetId\":";
    json::append_ascii_string(out, file.asset_id);
    out += '}';
  }
  out += ']';
}

}  // namespace

// Writes the same keys in the same order as item_to_json, but straight into the string without
// building a tree. A key added, renamed or moved in one has to change in the other, or the two
// forms of an item drift apart. It appends to what the string already holds, which lets ascii_text
// write a page's items one after another.
void append_ascii(std::string& out, const Item& item) {
  out += "{\"id\":";
  json::append_ascii_string(out, item.id);
  out += ",\"userId\":";
  json::append_ascii_string(out, kLocalUserId);
  out += ",\"source\":";
  json::append_ascii_string(out, item.source);
  append_text(out, ",\"text\":", item.text);
  append_text(out, ",\"image\":", item.image);
  // The quotes around both times are written by hand, since append_iso is used here to add the
  // bare time. An ISO time has no character that JSON would have to escape.
  out += ",\"createdAt\":\"";
  time::append_iso(out, item.created_at);
  out += "\",\"updatedAt\":\"";
  time::append_iso(out, item.updated_at);
  out += '"';
  append_text(out, ",\"derivationKind\":", item.derivation_kind);
  append_text(out, ",\"sourceItemId\":", item.source_item_id);
  append_text(out, ",\"sourceLanguage\":", item.source_language);
  append_text(out, ",\"targetLanguage\":", item.target_language);
  out += ",\"contentType\":";
  if (item.content_type) {
    json::append_ascii_string(out, as_str(*item.content_type));
  } else {
    out += "null";
  }
  append_text(out, ",\"subType\":", item.sub_type);
  out += ",\"sourceApp\":";
  if (item.source_app) {
    out += "{\"id\":";
    json::append_ascii_string(out, item.source_app->id);
    out += ",\"name\":";
    json::append_ascii_string(out, item.source_app->name);
    append_text(out, ",\"iconPng\":", item.source_app->icon_png);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"itemSource\":";
  if (item.item_source) {
    append_item_source(out, *item.item_source);
  } else {
    out += "null";
  }
  out += ",\"files\":";
  // No file list and an empty one stay distinct: the first is written as null, the second as [].
  if (item.files) {
    append_files(out, *item.files);
  } else {
    out += "null";
  }
  out += ",\"richContent\":";
  if (item.rich_content) {
    json::append_ascii(out, *item.rich_content);
  } else {
    out += "null";
  }
  out += ",\"collectionId\":";
  json::append_ascii_string(out, item.collection_id);
  append_text(out, ",\"contributorEmail\":", item.contributor_email);
  out += ",\"tags\":[";
  bool first = true;
  for (const auto& tag : item.tags) {
    if (!first) out += ',';
    first = false;
    json::append_ascii_string(out, tag);
  }
  out += "]}";
}

// Members are read in a fixed order and the first refusal ends the read, so a value with several
// faults reports only the first and no half-filled file gets out. Only mimeType may be missing;
// keys other than the four are not looked at.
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

// Works as read_item_file does: the first refused member is the one reported. The id and name are
// required, and iconPng is the only optional member.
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
// own_source_app matches this text byte for byte. If the key order or spacing changed, reading
// would still be right, but the rows would go through the full JSON parse.
std::string source_app_column(const SourceApp& app) { return json::dump(to_json(app)); }
std::string rich_content_column(const json::Value& rich) { return json::dump(rich); }

Result<std::vector<ItemFile>> files_from_column(std::string_view text) {
  return from_column<std::vector<ItemFile>>(text, read_item_files);
}

namespace {

// A JSON string's content that reads as it is written: no escapes, no
// control characters, valid UTF-8.
bool plain_string(std::string_view s) {
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would then be -61, fall below 0x20
  // and be taken for a control character. Quotes are not tested here, as take_plain cuts the text
  // at the first one.
  for (const char c : s) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return text::is_valid_utf8(s);
}

// Takes a plain string's content up to its closing quote off `text`.
std::optional<std::string> take_plain(std::string_view& text) {
  // The first quote closes the string only if nothing before it is escaped. In a\"b" the cut falls
  // right after the backslash, plain_string refuses that piece, and the text is left unconsumed.
  const auto end = text.find('"');
  if (end == std::string_view::npos || !plain_string(text.substr(0, end))) return std::nullopt;
  std::string out(text.substr(0, end));
  text.remove_prefix(end + 1);
  return out;
}

// The view moves on only when the prefix matches; after a refusal it stands where it was.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The column text in exactly the form source_app_column writes, with plain
// strings: what the reader would make of it, read without a JSON tree. Any
// other text answers none and goes to the reader.
std::optional<SourceApp> own_source_app(std::string_view text) {
  // The view is this function's own copy, so giving up halfway leaves the caller's text whole for
  // the reader.
  SourceApp app;
  if (!take(text, "{\"id\":\"")) return std::nullopt;
  // With {"id":"a","name":"b","iconPng":null} the first take leaves a","name":"b" and the rest.
  // This call then answers a and drops its closing quote, so the next prefix starts at the comma.
  auto id = take_plain(text);
  if (!id || !take(text, ",\"name\":\"")) return std::nullopt;
  auto name = take_plain(text);
  if (!name || !take(text, ",\"iconPng\":")) return std::nullopt;
  // The whole remainder is compared, so even one trailing space sends the text to the reader. An
  // icon whose text is null cannot match, because it would start with a quote.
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

// The quick path can only accept or step aside, never refuse; each error comes from the reader.
// What it accepts must equal what read_source_app would give, so a change to one concerns both.
Result<SourceApp> source_app_from_column(std::string_view text) {
  if (auto app = own_source_app(text)) return std::move(*app);
  return from_column<SourceApp>(text, read_source_app);
}

// Uses Value::parse and not parse_strict, so the refusal of repeated keys that from_column brings
// does not apply here. That parser reports bad text by throwing, and the catch turns this into the
// store's JSON error.
Result<json::Value> rich_content_from_column(std::string_view text) {
  try {
    return json::Value::parse(text);
  } catch (const json::Value::exception& e) {
    return std::unexpected(StoreError::json(e.what()));
  }
}

}  // namespace tessaron::items_store_sqlite
