// The collection record: colours, icons, members and audience, their JSON
// forms, their readers and their column texts.
#include "readers.hpp"
#include "tessaron/items-store-sqlite/collection.hpp"

#include <fmt/format.h>

namespace tessaron::items_store_sqlite {

namespace {

using namespace readers;

// A name's position is the number of its CollectionColor, in both directions: as_str indexes with
// the enum value and parse_collection_color casts the found index back. "violet" sits at index 2,
// so the enumerator with value 2 must mean violet; adding or moving a name here needs the same
// change in the enum.
constexpr std::array<std::string_view, 10> kColors = {"blue", "amber", "violet", "green", "red",
                                                      "pink", "slate", "orange", "teal",  "lime"};
// Tied to the numeric values of CollectionIcon in the same way: "code" at index 2 belongs to the
// enumerator with value 2.
constexpr std::array<std::string_view, 6> kIcons = {"folder", "briefcase", "code", "book-open", "star", "heart"};

}  // namespace

// The index is taken without a range check, so the value must lie within 0 to 9;
// parse_collection_color yields such values.
std::string_view as_str(CollectionColor color) noexcept { return kColors[static_cast<std::size_t>(color)]; }
std::string_view as_str(CollectionIcon icon) noexcept { return kIcons[static_cast<std::size_t>(icon)]; }

// The match is exact and case-sensitive: "teal" stops at index 8, while "Teal" or an empty text
// runs through the table and gives nullopt.
std::optional<CollectionColor> parse_collection_color(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kColors.size(); ++i) {
    if (kColors[i] == text) return static_cast<CollectionColor>(i);
  }
  return std::nullopt;
}

std::optional<CollectionIcon> parse_collection_icon(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kIcons.size(); ++i) {
    if (kIcons[i] == text) return static_cast<CollectionIcon>(i);
  }
  return std::nullopt;
}

json::Ordered to_json(const CollectionMember& member) {
  json::Ordered out;
  out["email"] = member.email;
  out["role"] = member.role;
  return out;
}

json::Ordered members_to_json(const std::vector<CollectionMember>& members) {
  json::Ordered out = json::Ordered::array();
  for (const auto& m : members) out.push_back(to_json(m));
  return out;
}

json::Ordered to_json(const CollectionAudience& audience) {
  json::Ordered out;
  out["kind"] = audience.kind;
  out["role"] = audience.role;
  // The key is left out when there is no enterprise id; read_collection_audience reads it back
  // with optional_string, so its absence is a valid form of the column text too.
  if (audience.enterprise_id) out["enterpriseId"] = *audience.enterprise_id;
  out["groupIds"] = audience.group_ids;
  out["groupNames"] = audience.group_names;
  return out;
}

// Two forms of missing value are kept apart: icon, canManage and audience are omitted when unset,
// whereas ownerId and ownerEmail keep their keys through json::nullable. Code that consumes this
// object must allow for both.
json::Ordered to_json(const Collection& c) {
  json::Ordered out;
  out["id"] = c.id;
  out["name"] = c.name;
  out["color"] = as_str(c.color);
  if (c.icon) out["icon"] = as_str(*c.icon);
  out["ownerId"] = json::nullable(c.owner_id);
  out["ownerEmail"] = json::nullable(c.owner_email);
  out["visibility"] = c.visibility;
  out["role"] = c.role;
  if (c.can_manage) out["canManage"] = *c.can_manage;
  if (c.audience) out["audience"] = to_json(*c.audience);
  out["members"] = members_to_json(c.members);
  out["createdAt"] = c.created_at;
  out["updatedAt"] = c.updated_at;
  return out;
}

json::Ordered collections_to_json(const std::vector<Collection>& collections) {
  json::Ordered out = json::Ordered::array();
  for (const auto& c : collections) out.push_back(to_json(c));
  return out;
}

// Fields are read one at a time and the first failure is returned, so a member with both a bad
// email and a bad role is reported for its email. The JSON types are checked here, but neither
// text is tested for its form or for a known role.
std::expected<CollectionMember, std::string> read_collection_member(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type_for("members", value, "a member object");
  auto email = json::member(value, "email").required_string();
  if (!email) return std::unexpected(email.error());
  auto role = json::member(value, "role").required_string();
  if (!role) return std::unexpected(role.error());
  return CollectionMember{std::move(*email), std::move(*role)};
}

std::expected<std::vector<CollectionMember>, std::string> read_collection_members(const json::Value& value) {
  if (!value.is_array()) return json::invalid_type_for("members", value, "an array of members");
  return json::read_elements(value, read_collection_member);
}

// A failing field returns at once and drops the half-filled audience. The keys read here must
// match those to_json writes, because audience_from_column reads stored audiences through this
// function.
std::expected<CollectionAudience, std::string> read_collection_audience(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type_for("audience", value, "an audience object");
  CollectionAudience a;
  auto kind = json::member(value, "kind").required_string();
  if (!kind) return std::unexpected(kind.error());
  a.kind = std::move(*kind);
  auto role = json::member(value, "role").required_string();
  if (!role) return std::unexpected(role.error());
  a.role = std::move(*role);
  auto enterprise = json::member(value, "enterpriseId").optional_string();
  if (!enterprise) return std::unexpected(enterprise.error());
  a.enterprise_id = std::move(*enterprise);
  auto ids = json::member(value, "groupIds").string_list();
  if (!ids) return std::unexpected(ids.error());
  a.group_ids = std::move(*ids);
  auto names = json::member(value, "groupNames").string_list();
  if (!names) return std::unexpected(names.error());
  a.group_names = std::move(*names);
  return a;
}

// Two failures are told apart: a string outside the table is named in the complaint, while a value
// that is no string gets a type error.
std::expected<CollectionColor, std::string> read_collection_color(const json::Value& value) {
  if (value.is_string()) {
    if (auto c = parse_collection_color(value.get_ref<const std::string&>())) return *c;
    return complaint(fmt::format("unknown variant `{}` for a collection color", value.get<std::string>()));
  }
  return json::invalid_type_for("color", value, "a collection color");
}

std::expected<CollectionIcon, std::string> read_collection_icon(const json::Value& value) {
  if (value.is_string()) {
    if (auto i = parse_collection_icon(value.get_ref<const std::string&>())) return *i;
    return complaint(fmt::format("unknown variant `{}` for a collection icon", value.get<std::string>()));
  }
  return json::invalid_type_for("icon", value, "a collection icon");
}

std::expected<CollectionSettings, std::string> read_collection_settings(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type_for("settings", value, "a settings object");
  CollectionSettings s;
  auto name = json::member(value, "name").optional_string();
  if (!name) return std::unexpected(name.error());
  s.name = std::move(*name);
  // Color, icon and members go to their readers only when present() returns a value; otherwise the
  // field of `s` stays in its initial state, so a partial settings object is accepted.
  if (const json::Value* v = json::member(value, "color").present()) {
    auto c = read_collection_color(*v);
    if (!c) return std::unexpected(c.error());
    s.color = *c;
  }
  if (const json::Value* v = json::member(value, "icon").present()) {
    auto i = read_collection_icon(*v);
    if (!i) return std::unexpected(i.error());
    s.icon = *i;
  }
  auto visibility = json::member(value, "visibility").optional_string();
  if (!visibility) return std::unexpected(visibility.error());
  s.visibility = std::move(*visibility);
  if (const json::Value* v = json::member(value, "members").present()) {
    auto m = read_collection_members(*v);
    if (!m) return std::unexpected(m.error());
    s.members = std::move(*m);
  }
  auto owner = json::member(value, "ownerEmail").optional_string();
  if (!owner) return std::unexpected(owner.error());
  s.owner_email = std::move(*owner);
  return s;
}

std::string members_column(const std::vector<CollectionMember>& members) { return json::dump(members_to_json(members)); }
std::string audience_column(const CollectionAudience& audience) { return json::dump(to_json(audience)); }

// Inverse of members_column: the text goes through the same reader that handles members in a
// settings object, so stored text must satisfy the same shape rules.
Result<std::vector<CollectionMember>> members_from_column(std::string_view text) {
  return from_column<std::vector<CollectionMember>>(text, read_collection_members);
}

Result<CollectionAudience> audience_from_column(std::string_view text) {
  return from_column<CollectionAudience>(text, read_collection_audience);
}

}  // namespace tessaron::items_store_sqlite
