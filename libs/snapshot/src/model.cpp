// The rich clipboard snapshot: its JSON form and its readers, whose
// complaints name the path of the value they refuse.
#include "tessaron/snapshot/model.hpp"

#include <cmath>
#include <limits>

namespace tessaron::snapshot {

namespace {

using Error = std::string;

template <typename T>
using Result = std::expected<T, Error>;

// Builds the path used in error texts: "items[0]" and "text" give "items[0].text". An empty path
// means the root and adds no leading dot.
std::string at(std::string_view path, std::string_view key) {
  std::string out(path);
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

// Brackets follow the path directly, so nested arrays read as "rows[1][2]".
std::string index_at(std::string_view path, std::size_t i) { return std::string(path) + '[' + std::to_string(i) + ']'; }

std::unexpected<Error> wrong_type(std::string_view path, std::string_view expected, const json::Value& got) {
  return std::unexpected(std::string(path) + ": expected " + std::string(expected) + ", got " +
                         std::string(json::type_name(got)));
}

// At the root the path is empty, so "value" takes its place and the message doesn't begin with a
// colon. Callers use the result as pass or fail and go on reading from value itself.
Result<const json::Value*> object_of(const json::Value& value, std::string_view path) {
  if (!value.is_object()) return wrong_type(path.empty() ? "value" : path, "an object", value);
  return &value;
}

// A required member; missing -> error.
Result<const json::Value*> required(const json::Value& object, std::string_view key, std::string_view path) {
  // The path argument names the enclosing object, and the key is added when an error is built.
  // This holds for the other helpers that take a key, so callers must not append it first.
  const json::Value* member = json::find(object, key);
  if (member == nullptr) return std::unexpected(at(path, key) + ": missing");
  return member;
}

// Its (value, path) parameters match what read_array calls, which lets it serve directly as the
// element reader for images and table cells.
Result<std::string> text_of(const json::Value& value, std::string_view path) {
  if (!value.is_string()) return wrong_type(path, "a string", value);
  return value.get<std::string>();
}

Result<std::string> required_text(const json::Value& object, std::string_view key, std::string_view path) {
  auto member = required(object, key, path);
  if (!member) return std::unexpected(member.error());
  return text_of(**member, at(path, key));
}

// Has three outcomes: an error for a member of the wrong type, success with an empty optional when
// present() gives nullptr, and success with the text.
Result<std::optional<std::string>> optional_text(const json::Value& object, std::string_view key, std::string_view path) {
  const json::Value* member = json::member(object, key).present();
  if (member == nullptr) return std::optional<std::string>{};
  auto text = text_of(*member, at(path, key));
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// A whole, non-negative number no larger than `max` (a float such as 1.0 that
// holds a whole value is taken as that integer).
Result<std::uint64_t> unsigned_of(const json::Value& value, std::string_view path, std::uint64_t max) {
  // The integer reading comes first, so large integers don't pass through a double, which holds
  // just 53 bits exactly.
  std::optional<std::uint64_t> n = json::as_u64(value);
  if (!n && value.is_number_float()) {
    const double d = value.get<double>();
    // Casting a double outside the target's range is undefined, so the limit is tested first. It
    // is 2^64 itself with a strict comparison, because the largest uint64 has no exact double. 3.0
    // becomes 3, while 3.5 and -1.0 stay unset.
    if (std::isfinite(d) && d >= 0 && std::floor(d) == d && d < 18446744073709551616.0) n = static_cast<std::uint64_t>(d);
  }
  if (!n) {
    // Separates a number of the wrong sort, such as -1 or 2.5, from a value that isn't a number at
    // all.
    if (value.is_number()) return std::unexpected(std::string(path) + ": expected a non-negative whole number");
    return wrong_type(path, "a number", value);
  }
  if (*n > max) return std::unexpected(std::string(path) + ": number out of range");
  return *n;
}

// An empty array passes; what must be inside is left to the caller. The double dereference goes
// through the expected and then the pointer it holds.
Result<const json::Value*> required_array(const json::Value& object, std::string_view key, std::string_view path) {
  auto member = required(object, key, path);
  if (!member) return member;
  if (!(*member)->is_array()) return wrong_type(at(path, key), "an array", **member);
  return member;
}

// read_one takes an element and its path and returns a Result<T>. The first failure ends the read
// and drops what was gathered. The path is a temporary string, so read_one may use its view during
// the call but must not keep it.
template <typename T, typename ReadOne>
Result<std::vector<T>> read_array(const json::Value& array, std::string_view path, ReadOne read_one) {
  std::vector<T> out;
  out.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    auto one = read_one(array[i], index_at(path, i));
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

// Keys other than these three are ignored, unlike in the item source reader. The value of assetId
// is taken as text and not looked up among the assets here.
Result<CapturedFormat> read_format_at(const json::Value& value, std::string_view path) {
  auto object = object_of(value, path);
  if (!object) return std::unexpected(object.error());
  CapturedFormat format;
  auto type = required_text(value, "type", path);
  if (!type) return std::unexpected(type.error());
  format.type = std::move(*type);
  auto status = required_text(value, "status", path);
  if (!status) return std::unexpected(status.error());
  // These words must match those of to_string(FormatStatus). A new status needs adding in both
  // places, or written snapshots can't be read back.
  if (*status == "captured") format.status = FormatStatus::captured;
  else if (*status == "unavailable") format.status = FormatStatus::unavailable;
  else if (*status == "too_large") format.status = FormatStatus::too_large;
  else return std::unexpected(at(path, "status") + ": unknown format status \"" + *status + "\"");
  auto asset_id = optional_text(value, "assetId", path);
  if (!asset_id) return std::unexpected(asset_id.error());
  format.asset_id = std::move(*asset_id);
  return format;
}

Result<ClipboardAsset> read_asset_at(const json::Value& value, std::string_view path) {
  auto object = object_of(value, path);
  if (!object) return std::unexpected(object.error());
  ClipboardAsset asset;
  auto id = required_text(value, "id", path);
  if (!id) return std::unexpected(id.error());
  asset.id = std::move(*id);
  auto kind = required_text(value, "kind", path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "native") asset.kind = AssetKind::native;
  else if (*kind == "preview") asset.kind = AssetKind::preview;
  else return std::unexpected(at(path, "kind") + ": unknown asset kind \"" + *kind + "\"");
  auto content_type = required_text(value, "contentType", path);
  if (!content_type) return std::unexpected(content_type.error());
  asset.content_type = std::move(*content_type);
  auto length = required(value, "byteLength", path);
  if (!length) return std::unexpected(length.error());
  // The limit is the full 64-bit range, so the call serves to refuse negative, fractional and
  // non-numeric lengths.
  auto n = unsigned_of(**length, at(path, "byteLength"), std::numeric_limits<std::uint64_t>::max());
  if (!n) return std::unexpected(n.error());
  asset.byte_length = *n;
  return asset;
}

Result<TableRows> read_table_at(const json::Value& value, std::string_view path) {
  auto object = object_of(value, path);
  if (!object) return std::unexpected(object.error());
  auto rows = required_array(value, "rows", path);
  if (!rows) return std::unexpected(rows.error());
  TableRows table;
  const std::string rows_path = at(path, "rows");
  // Rows are themselves arrays, so this outer loop checks each one and read_array handles its
  // cells. A wrong cell is then reported as, say, "tables[0].rows[1][2]". Rows may be empty or
  // differ in length.
  for (std::size_t r = 0; r < (*rows)->size(); ++r) {
    const json::Value& row = (**rows)[r];
    const std::string row_path = index_at(rows_path, r);
    if (!row.is_array()) return wrong_type(row_path, "an array", row);
    auto cells = read_array<std::string>(row, row_path, text_of);
    if (!cells) return std::unexpected(cells.error());
    table.rows.push_back(std::move(*cells));
  }
  return table;
}

// The kind must be known first, since it decides which array is required. The vector for the other
// kind stays empty.
Result<ClipboardStructure> read_structure_at(const json::Value& value, std::string_view path) {
  auto object = object_of(value, path);
  if (!object) return std::unexpected(object.error());
  auto kind = required_text(value, "kind", path);
  if (!kind) return std::unexpected(kind.error());
  ClipboardStructure structure;
  if (*kind == "table") {
    structure.kind = ClipboardStructure::Kind::table;
    auto tables = required_array(value, "tables", path);
    if (!tables) return std::unexpected(tables.error());
    auto read = read_array<TableRows>(**tables, at(path, "tables"), read_table_at);
    if (!read) return std::unexpected(read.error());
    structure.tables = std::move(*read);
  } else if (*kind == "excalidraw") {
    structure.kind = ClipboardStructure::Kind::excalidraw;
    auto elements = required_array(value, "elements", path);
    if (!elements) return std::unexpected(elements.error());
    // Elements are copied as they are, with no look at their type or content; the array around
    // them is the part that is checked.
    structure.elements.assign((*elements)->begin(), (*elements)->end());
  } else {
    return std::unexpected(at(path, "kind") + ": unknown structure kind \"" + *kind + "\"");
  }
  return structure;
}

Result<RichClipboardItem> read_item_at(const json::Value& value, std::string_view path) {
  auto object = object_of(value, path);
  if (!object) return std::unexpected(object.error());
  RichClipboardItem item;
  // formats and images must be present, even if empty, while text, html and structure may be
  // absent. Members are read in a fixed order, so an item with several faults reports the first
  // one in this order.
  auto formats = required_array(value, "formats", path);
  if (!formats) return std::unexpected(formats.error());
  auto read_formats = read_array<CapturedFormat>(**formats, at(path, "formats"), read_format_at);
  if (!read_formats) return std::unexpected(read_formats.error());
  item.formats = std::move(*read_formats);
  auto text = optional_text(value, "text", path);
  if (!text) return std::unexpected(text.error());
  item.text = std::move(*text);
  auto html = optional_text(value, "html", path);
  if (!html) return std::unexpected(html.error());
  item.html = std::move(*html);
  auto images = required_array(value, "images", path);
  if (!images) return std::unexpected(images.error());
  auto read_images = read_array<std::string>(**images, at(path, "images"), text_of);
  if (!read_images) return std::unexpected(read_images.error());
  item.images = std::move(*read_images);
  // A structure that is there but malformed fails the whole item; it isn't treated as absent.
  if (const json::Value* structure = json::member(value, "structure").present()) {
    auto read = read_structure_at(*structure, at(path, "structure"));
    if (!read) return std::unexpected(read.error());
    item.structure = std::move(*read);
  }
  return item;
}

}  // namespace

std::string_view to_string(FormatStatus status) noexcept {
  // With no default label, a compiler that checks enum switches can point out a newly added
  // status. The return after it covers a value outside the enumerators.
  switch (status) {
    case FormatStatus::captured: return "captured";
    case FormatStatus::unavailable: return "unavailable";
    case FormatStatus::too_large: return "too_large";
  }
  return "unavailable";
}

std::string_view to_string(AssetKind kind) noexcept { return kind == AssetKind::preview ? "preview" : "native"; }

// Accepts 1 to 64 ASCII letters, digits, '-' and '_', so dots, slashes and spaces are refused:
// "ab-1" passes and "a/b" does not.
bool is_valid_id(std::string_view id) noexcept {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

json::Ordered to_json(const CapturedFormat& format) {
  json::Ordered out = json::Ordered::object();
  out["type"] = format.type;
  out["status"] = to_string(format.status);
  // The key is written even without an asset, so the three keys of a format are there in each
  // case.
  out["assetId"] = json::nullable(format.asset_id);
  return out;
}

json::Ordered to_json(const ClipboardAsset& asset) {
  json::Ordered out = json::Ordered::object();
  out["id"] = asset.id;
  out["kind"] = to_string(asset.kind);
  out["contentType"] = asset.content_type;
  out["byteLength"] = asset.byte_length;
  return out;
}

json::Ordered to_json(const TableRows& table) {
  json::Ordered rows = json::Ordered::array();
  // A row is already a list of strings and converts to a JSON array without a loop over its cells.
  for (const auto& row : table.rows) rows.push_back(row);
  json::Ordered out = json::Ordered::object();
  out["rows"] = std::move(rows);
  return out;
}

json::Ordered to_json(const ClipboardStructure& structure) {
  json::Ordered out = json::Ordered::object();
  // Writes just the array that belongs to the kind. Anything held in the other vector is left out
  // of the JSON, and therefore out of structure_size too.
  if (structure.kind == ClipboardStructure::Kind::table) {
    out["kind"] = "table";
    json::Ordered tables = json::Ordered::array();
    for (const auto& table : structure.tables) tables.push_back(to_json(table));
    out["tables"] = std::move(tables);
  } else {
    out["kind"] = "excalidraw";
    json::Ordered elements = json::Ordered::array();
    for (const auto& element : structure.elements) elements.push_back(json::Ordered(element));
    out["elements"] = std::move(elements);
  }
  return out;
}

json::Ordered to_json(const RichClipboardItem& item) {
  json::Ordered out = json::Ordered::object();
  json::Ordered formats = json::Ordered::array();
  for (const auto& format : item.formats) formats.push_back(to_json(format));
  out["formats"] = std::move(formats);
  out["text"] = json::nullable(item.text);
  out["html"] = json::nullable(item.html);
  out["images"] = item.images;
  // The cast gives both branches of the conditional the same type; a bare nullptr would not match
  // to_json's result.
  out["structure"] = item.structure ? to_json(*item.structure) : json::Ordered(nullptr);
  return out;
}

json::Ordered to_json(const RichClipboardContent& content) {
  json::Ordered out = json::Ordered::object();
  // The version goes out as stored. The reader checks its range and not its meaning, so a caller
  // that supports certain versions must compare it.
  out["version"] = content.version;
  out["platform"] = content.platform;
  json::Ordered items = json::Ordered::array();
  for (const auto& item : content.items) items.push_back(to_json(item));
  out["items"] = std::move(items);
  json::Ordered assets = json::Ordered::array();
  for (const auto& asset : content.assets) assets.push_back(to_json(asset));
  out["assets"] = std::move(assets);
  out["textEdited"] = content.text_edited;
  return out;
}

// Starts from an empty path, so complaints begin at the item's own members, for example
// "formats[0].type: missing".
std::expected<RichClipboardItem, std::string> read_rich_clipboard_item(const json::Value& value) {
  return read_item_at(value, "");
}

std::expected<RichClipboardContent, std::string> read_rich_clipboard_content(const json::Value& value) {
  auto object = object_of(value, "");
  if (!object) return std::unexpected(object.error());
  RichClipboardContent content;
  auto version = required(value, "version", "");
  if (!version) return std::unexpected(version.error());
  // The uint32 limit makes the cast below lossless: 4294967296 ends as "version: number out of
  // range" and doesn't wrap to 0.
  auto n = unsigned_of(**version, "version", std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::unexpected(n.error());
  content.version = static_cast<std::uint32_t>(*n);
  auto platform = required_text(value, "platform", "");
  if (!platform) return std::unexpected(platform.error());
  content.platform = std::move(*platform);
  auto items = required_array(value, "items", "");
  if (!items) return std::unexpected(items.error());
  // Starts the path at "items", so a fault deep inside reads like "items[0].structure.kind:
  // missing".
  auto read_items = read_array<RichClipboardItem>(**items, "items", read_item_at);
  if (!read_items) return std::unexpected(read_items.error());
  content.items = std::move(*read_items);
  auto assets = required_array(value, "assets", "");
  if (!assets) return std::unexpected(assets.error());
  auto read_assets = read_array<ClipboardAsset>(**assets, "assets", read_asset_at);
  if (!read_assets) return std::unexpected(read_assets.error());
  content.assets = std::move(*read_assets);
  // There is no default: a snapshot without this flag is refused, and 0 or "false" doesn't count
  // as a boolean.
  auto edited = required(value, "textEdited", "");
  if (!edited) return std::unexpected(edited.error());
  if (!(*edited)->is_boolean()) return wrong_type("textEdited", "a boolean", **edited);
  content.text_edited = (*edited)->get<bool>();
  return content;
}

// Measures the serialized JSON, so a change to the keys or layout that to_json writes also changes
// the sizes reported here. Each call builds and dumps the whole structure, which costs time on
// large tables.
std::uint64_t structure_size(const ClipboardStructure& structure) {
  return static_cast<std::uint64_t>(json::dump(to_json(structure)).size());
}

// Adds byte counts, not characters. The text "abc" with the html "<p>abc</p>" and no structure
// gives 3 + 10 = 13. An absent part and an empty string both add 0.
std::uint64_t derived_size(const std::optional<std::string>& text, const std::optional<std::string>& html,
                           const std::optional<ClipboardStructure>& structure) {
  std::uint64_t total = 0;
  if (text) total += text->size();
  if (html) total += html->size();
  if (structure) total += structure_size(*structure);
  return total;
}

// Formats and images are not part of the sum.
std::uint64_t derived_size(const RichClipboardItem& item) { return derived_size(item.text, item.html, item.structure); }

}  // namespace tessaron::snapshot
