/*
 * Turns JSON into a versioned record holding a basis and a path of nodes, checks it and writes it
 * back. Reading tests the shape alone: types, required keys and no unknown keys. The limits on
 * kinds, labels and icons come afterwards in a shared walk, which validation runs on a copy with
 * labels trimmed, and the yes-or-no check runs without trimming. A caller that reads directly must
 * therefore still validate, while from_value does both. Failures come back as one and the same
 * refusal, so the broken rule can't be told from the result.
 */
#include "tessaron/snapshot/item_source.hpp"

#include "tessaron/text/base64.hpp"
#include "tessaron/text/trim.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::snapshot {

namespace {

std::unexpected<Refusal> refuse() { return std::unexpected(Refusal(kInvalidItemSource)); }

// Compares whole code points, since U+2028 spans three UTF-8 bytes. The loop relies on
// next_code_point to move pos forward; nothing else here does.
bool has_forbidden_char(std::string_view label) {
  std::size_t pos = 0;
  while (pos < label.size()) {
    const char32_t cp = text::next_code_point(label, pos);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return true;
  }
  return false;
}

std::expected<SourceNode, Refusal> read_node(const json::Value& value) {
  if (!value.is_object()) return refuse();
  SourceNode node;
  bool has_kind = false;
  for (const auto& [key, member] : value.items()) {
    // Lets the three optional keys share one type check and one assignment below.
    std::optional<std::string>* slot = nullptr;
    if (key == "kind") {
      if (!member.is_string()) return refuse();
      node.kind = member.get<std::string>();
      has_kind = true;
      continue;
    }
    if (key == "id") slot = &node.id;
    else if (key == "name") slot = &node.name;
    else if (key == "icon") slot = &node.icon;
    else return refuse();
    // A present optional key must hold a string; null is not "absent" here.
    if (!member.is_string()) return refuse();
    *slot = member.get<std::string>();
  }
  // The flag is needed because kind is a plain string: an absent key would otherwise look like "",
  // which passes here and is refused later by is_valid_kind.
  if (!has_kind) return refuse();
  return node;
}

// An empty array reads as an empty path; walk refuses it later.
std::expected<std::vector<SourceNode>, Refusal> read_path(const json::Value& value) {
  if (!value.is_array()) return refuse();
  std::vector<SourceNode> path;
  path.reserve(value.size());
  for (const auto& element : value) {
    auto node = read_node(element);
    if (!node) return std::unexpected(node.error());
    path.push_back(std::move(*node));
  }
  return path;
}

// Runs the node walk shared by validate_path and is_valid.
template <class LabelCheck>
bool walk(std::vector<SourceNode>& path, bool allow_icons, LabelCheck&& check_label) {
  if (path.empty() || path.size() > kMaxNodes) return false;
  std::size_t total = 0;
  // Nodes are taken by mutable reference because the label check may trim them in place. The
  // lengths added below are then those of the trimmed labels.
  for (SourceNode& node : path) {
    if (!is_valid_kind(node.kind)) return false;
    if (!check_label(node.id) || !check_label(node.name)) return false;
    // One of the two labels is enough, but a node with neither identifies nothing.
    if (!node.id && !node.name) return false;
    if (node.icon && (!allow_icons || !is_valid_icon(*node.icon))) return false;
    // Counts UTF-16 units of kind, id and name over the whole path; icons don't count and have
    // their own limit. A total equal to kMaxPathUnits still passes.
    total += text::utf16_length(node.kind);
    if (node.id) total += text::utf16_length(*node.id);
    if (node.name) total += text::utf16_length(*node.name);
    if (total > kMaxPathUnits) return false;
  }
  return true;
}

// The caller must make sure that at + 3 is inside bytes. The casts to unsigned char keep a byte
// such as 0x89 from turning negative and filling the upper bits. Bytes 00 00 00 40 give 64.
std::uint32_t read_be32(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24U) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16U) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8U) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// '=' is left out because is_valid_icon strips the padding before it tests the characters.
bool is_standard_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string_view as_str(ItemSourceBasis basis) noexcept {
  return basis == ItemSourceBasis::Declared ? "declared" : "observed";
}

std::string_view js_trim(std::string_view text) noexcept { return text::trim(text); }

// Size is in bytes, which equals characters as only ASCII passes. "a.b-1" is valid, while "1a" and
// "A" fail on the first character.
bool is_valid_kind(std::string_view kind) noexcept {
  if (kind.empty() || kind.size() > 64) return false;
  if (kind[0] < 'a' || kind[0] > 'z') return false;
  for (char c : kind.substr(1)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Refuses outer whitespace instead of removing it: " a" fails here, whereas normalize_label turns
// it into "a" and accepts it.
bool is_valid_label(std::string_view label) noexcept {
  if (label.empty() || js_trim(label).size() != label.size()) return false;
  if (text::utf16_length(label) > kMaxLabelUnits) return false;
  return !has_forbidden_char(label);
}

// An absent label counts as valid. The length limit applies after trimming, and on refusal the
// label keeps its old value.
std::expected<void, Refusal> normalize_label(std::optional<std::string>& label) {
  if (!label) return {};
  std::string trimmed(js_trim(*label));
  if (trimmed.empty() || text::utf16_length(trimmed) > kMaxLabelUnits || has_forbidden_char(trimmed)) return refuse();
  *label = std::move(trimmed);
  return {};
}

bool is_valid_icon(std::string_view icon) noexcept {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (icon.size() <= kPrefix.size() || text::utf16_length(icon) > kMaxIconUnits) return false;
  if (!icon.starts_with(kPrefix)) return false;
  std::string_view body = icon.substr(kPrefix.size());
  if (body.size() < 11 || !body.starts_with("iVBORw0KGgo")) return false;
  std::string_view unpadded = body;
  std::size_t pad = 0;
  // Counts trailing '=' so that more than two can be refused; one in the middle stays in unpadded
  // and fails the character test.
  while (!unpadded.empty() && unpadded.back() == '=') {
    unpadded.remove_suffix(1);
    ++pad;
  }
  if (pad > 2 || unpadded.empty()) return false;
  for (char c : unpadded) {
    if (!is_standard_base64_char(c)) return false;
  }
  // The first 32 characters hold the PNG signature and the header's size.
  const std::string_view head = body.substr(0, std::min<std::size_t>(body.size(), 32));
  // 32 characters decode to exactly 24 bytes, just enough for the two reads below. A shorter body,
  // or padding within these characters, gives fewer bytes and is refused.
  auto bytes = text::base64_decode(head, text::Base64Alphabet::Standard, text::Base64Padding::Required);
  if (!bytes || bytes->size() < 24) return false;
  if (static_cast<unsigned char>((*bytes)[0]) != 0x89 || (*bytes)[1] != 'P' || (*bytes)[2] != 'N') return false;
  // A PNG has an 8-byte signature, then a 4-byte length and 4-byte type, so the width starts at 16
  // and the height at 20.
  const std::uint32_t width = read_be32(*bytes, 16);
  const std::uint32_t height = read_be32(*bytes, 20);
  return width >= 1 && width <= 64 && height >= 1 && height <= 64;
}

// Works on a copy so that a refusal at a later node doesn't leave the caller's path with its
// earlier labels already trimmed.
std::expected<void, Refusal> validate_path(std::vector<SourceNode>& path, bool allow_icons) {
  std::vector<SourceNode> copy = path;
  const bool ok = walk(copy, allow_icons, [](std::optional<std::string>& label) {
    return normalize_label(label).has_value();
  });
  if (!ok) return refuse();
  path = std::move(copy);
  return {};
}

std::expected<ItemSource, Refusal> ItemSource::read(const json::Value& value) {
  if (!value.is_object()) return refuse();
  std::optional<std::uint8_t> version;
  std::optional<ItemSourceBasis> basis;
  std::optional<std::vector<SourceNode>> path;
  for (const auto& [key, member] : value.items()) {
    if (key == "version") {
      auto v = json::as_u64(member);
      // The range test must precede the cast: 257 would narrow to 1 and then pass as the supported
      // version. Other versions up to 255 are read here and refused by validate.
      if (!v || *v > 255) return refuse();
      version = static_cast<std::uint8_t>(*v);
    } else if (key == "basis") {
      if (!member.is_string()) return refuse();
      const auto& text = member.get_ref<const std::string&>();
      if (text == "declared") basis = ItemSourceBasis::Declared;
      else if (text == "observed") basis = ItemSourceBasis::Observed;
      else return refuse();
    } else if (key == "path") {
      auto nodes = read_path(member);
      if (!nodes) return std::unexpected(nodes.error());
      path = std::move(*nodes);
    } else {
      return refuse();
    }
  }
  if (!version || !basis || !path) return refuse();
  return ItemSource{*version, *basis, std::move(*path)};
}

std::expected<ItemSource, Refusal> ItemSource::read_text(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return refuse();
  return read(*value);
}

std::expected<ItemSource, Refusal> ItemSource::validate() const {
  if (version != 1) return refuse();
  ItemSource out = *this;
  if (auto ok = validate_path(out.path, true); !ok) return std::unexpected(ok.error());
  return out;
}

bool ItemSource::is_valid() const {
  if (version != 1) return false;
  // walk needs a mutable path, hence the copy, although this label check changes nothing. A label
  // with outer spaces makes this false even where validate would succeed.
  std::vector<SourceNode> copy = path;
  return walk(copy, true, [](const std::optional<std::string>& label) { return !label || is_valid_label(*label); });
}

std::expected<ItemSource, Refusal> ItemSource::from_value(const json::Value& value) {
  // Either key selects the full form, so a record with just one of them is refused and not retried
  // as a bare path. A bare {"path": [...]} becomes version 1 with basis Declared, and may not
  // carry icons.
  if (value.is_object() && (value.contains("basis") || value.contains("version"))) {
    auto source = read(value);
    if (!source) return source;
    return source->validate();
  }
  auto input = ItemSourceInput::read(value);
  if (!input) return std::unexpected(input.error());
  auto valid = input->validate();
  if (!valid) return std::unexpected(valid.error());
  return ItemSource{1, ItemSourceBasis::Declared, std::move(valid->path)};
}

json::Ordered ItemSource::to_json() const {
  json::Ordered out;
  out["version"] = version;
  out["basis"] = as_str(basis);
  json::Ordered nodes = json::Ordered::array();
  for (const SourceNode& node : path) {
    json::Ordered n;
    // Absent labels and icons are left out and not written as null, because read_node refuses null
    // for them.
    n["kind"] = node.kind;
    if (node.id) n["id"] = *node.id;
    if (node.name) n["name"] = *node.name;
    if (node.icon) n["icon"] = *node.icon;
    nodes.push_back(std::move(n));
  }
  out["path"] = std::move(nodes);
  return out;
}

std::string ItemSource::to_json_text() const { return json::dump(to_json()); }

std::expected<ItemSourceInput, Refusal> ItemSourceInput::read(const json::Value& value) {
  if (!value.is_object()) return refuse();
  std::optional<std::vector<SourceNode>> path;
  for (const auto& [key, member] : value.items()) {
    // With one permitted key, a misspelt or extra key is refused; {} fails below because path was
    // never set.
    if (key != "path") return refuse();
    auto nodes = read_path(member);
    if (!nodes) return std::unexpected(nodes.error());
    path = std::move(*nodes);
  }
  if (!path) return refuse();
  return ItemSourceInput{std::move(*path)};
}

std::expected<ItemSourceInput, Refusal> ItemSourceInput::validate() const {
  ItemSourceInput out = *this;
  if (auto ok = validate_path(out.path, false); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace tessaron::snapshot
