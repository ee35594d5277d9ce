#include "tessaron/items-store-sqlite/snapshot.hpp"

#include <fmt/format.h>

#include "readers.hpp"

namespace tessaron::items_store_sqlite {

namespace {

using namespace readers;
using Complaint = std::unexpected<std::string>;

Complaint not_object(const json::Value& got, std::string_view what) {
  return Complaint(fmt::format("invalid type: {}, expected {}", json::type_name(got), what));
}

// A member that is there and not null.
const json::Value* present(const json::Value& object, std::string_view key) {
  const json::Value* member = json::find(object, key);
  return member == nullptr || member->is_null() ? nullptr : member;
}

std::expected<void, std::string> optional_text(const json::Value& object, std::string_view key,
                                               std::optional<std::string>& slot) {
  if (const json::Value* member = present(object, key)) {
    if (!member->is_string()) return wrong_type(key, *member, "a string or null");
    slot = member->get<std::string>();
  }
  return {};
}

// A text that may be left out (then `fallback`) but is never null.
std::expected<std::string, std::string> defaulted_text(const json::Value& object, std::string_view key,
                                                       std::string_view fallback) {
  const json::Value* member = json::find(object, key);
  if (member == nullptr) return std::string(fallback);
  if (!member->is_string()) return wrong_type(key, *member, "a string");
  return member->get<std::string>();
}

std::expected<std::int64_t, std::string> time_value(std::string_view key, const json::Value& member) {
  auto ms = json::as_i64(member);
  if (!ms) return wrong_type(key, member, "a 64-bit integer");
  return *ms;
}

std::expected<std::int64_t, std::string> required_time(const json::Value& object, std::string_view key) {
  const json::Value* member = json::find(object, key);
  if (member == nullptr) return missing(key);
  return time_value(key, *member);
}

std::expected<void, std::string> optional_time(const json::Value& object, std::string_view key,
                                               std::optional<std::int64_t>& slot) {
  if (const json::Value* member = present(object, key)) {
    auto ms = time_value(key, *member);
    if (!ms) return std::unexpected(ms.error());
    slot = *ms;
  }
  return {};
}

template <class T>
json::Ordered nullable(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

// Ends the reader with the complaint of a failed step.
#define TRY_READ(expr)                                                    \
  do {                                                                    \
    if (const auto& r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (false)

}  // namespace

json::Ordered to_json(const ItemSnapshot& s) {
  json::Ordered out;
  out["id"] = s.id;
  out["rev"] = s.rev;
  out["deletedAt"] = nullable(s.deleted_at);
  out["source"] = s.source;
  out["text"] = nullable(s.text);
  out["image"] = nullable(s.image);
  out["contentType"] = nullable(s.content_type);
  out["subType"] = nullable(s.sub_type);
  out["files"] = s.files ? files_to_json(*s.files) : json::Ordered(nullptr);
  out["derivationKind"] = nullable(s.derivation_kind);
  out["sourceItemId"] = nullable(s.source_item_id);
  out["sourceLanguage"] = nullable(s.source_language);
  out["targetLanguage"] = nullable(s.target_language);
  out["sourceApp"] = s.source_app ? to_json(*s.source_app) : json::Ordered(nullptr);
  out["itemSource"] = s.item_source ? s.item_source->to_json() : json::Ordered(nullptr);
  out["codeLanguage"] = nullable(s.code_language);
  out["richContent"] = optional_value(s.rich_content);
  out["createdAt"] = s.created_at;
  out["updatedAt"] = s.updated_at;
  out["tags"] = s.tags;
  out["collectionId"] = nullable(s.collection_id);
  out["contributorEmail"] = nullable(s.contributor_email);
  return out;
}

json::Ordered to_json(const CollectionSnapshot& s) {
  json::Ordered out;
  out["id"] = s.id;
  out["rev"] = s.rev;
  out["deletedAt"] = nullable(s.deleted_at);
  out["name"] = s.name;
  out["color"] = s.color ? json::Ordered(as_str(*s.color)) : json::Ordered(nullptr);
  out["icon"] = s.icon ? json::Ordered(as_str(*s.icon)) : json::Ordered(nullptr);
  out["ownerId"] = nullable(s.owner_id);
  out["ownerEmail"] = nullable(s.owner_email);
  out["visibility"] = s.visibility;
  out["role"] = s.role;
  out["canManage"] = optional_bool(s.can_manage);
  out["audience"] = s.audience ? to_json(*s.audience) : json::Ordered(nullptr);
  out["members"] = members_to_json(s.members);
  out["createdAt"] = s.created_at;
  out["updatedAt"] = s.updated_at;
  return out;
}

std::string snapshot_json(const ItemSnapshot& snapshot) { return json::dump(to_json(snapshot)); }
std::string snapshot_json(const CollectionSnapshot& snapshot) { return json::dump(to_json(snapshot)); }

std::expected<ItemSnapshot, std::string> read_item_snapshot(const json::Value& v) {
  if (!v.is_object()) return not_object(v, "an item snapshot object");
  ItemSnapshot s;
  auto id = required_text(v, "id");
  TRY_READ(id);
  s.id = std::move(*id);
  auto rev = required_text(v, "rev");
  TRY_READ(rev);
  s.rev = std::move(*rev);
  TRY_READ(optional_time(v, "deletedAt", s.deleted_at));
  auto source = required_text(v, "source");
  TRY_READ(source);
  s.source = std::move(*source);
  TRY_READ(optional_text(v, "text", s.text));
  TRY_READ(optional_text(v, "image", s.image));
  TRY_READ(optional_text(v, "contentType", s.content_type));
  TRY_READ(optional_text(v, "subType", s.sub_type));
  if (const json::Value* files = present(v, "files")) {
    auto read = read_item_files(*files);
    TRY_READ(read);
    s.files = std::move(*read);
  }
  TRY_READ(optional_text(v, "derivationKind", s.derivation_kind));
  TRY_READ(optional_text(v, "sourceItemId", s.source_item_id));
  TRY_READ(optional_text(v, "sourceLanguage", s.source_language));
  TRY_READ(optional_text(v, "targetLanguage", s.target_language));
  if (const json::Value* app = present(v, "sourceApp")) {
    auto read = read_source_app(*app);
    TRY_READ(read);
    s.source_app = std::move(*read);
  }
  if (const json::Value* origin = present(v, "itemSource")) {
    // Only the full record form; the interface's short input form is refused.
    auto read = ItemSource::read(*origin);
    TRY_READ(read);
    s.item_source = std::move(*read);
  }
  TRY_READ(optional_text(v, "codeLanguage", s.code_language));
  if (const json::Value* rich = present(v, "richContent")) s.rich_content = *rich;
  auto created = required_time(v, "createdAt");
  TRY_READ(created);
  s.created_at = *created;
  auto updated = required_time(v, "updatedAt");
  TRY_READ(updated);
  s.updated_at = *updated;
  auto tags = text_list(v, "tags");
  TRY_READ(tags);
  s.tags = std::move(*tags);
  TRY_READ(optional_text(v, "collectionId", s.collection_id));
  TRY_READ(optional_text(v, "contributorEmail", s.contributor_email));
  return s;
}

std::expected<std::vector<ItemSnapshot>, std::string> read_item_snapshots(const json::Value& value) {
  if (!value.is_array()) return not_object(value, "an array of item snapshots");
  std::vector<ItemSnapshot> out;
  out.reserve(value.size());
  for (const json::Value& element : value) {
    auto snapshot = read_item_snapshot(element);
    TRY_READ(snapshot);
    out.push_back(std::move(*snapshot));
  }
  return out;
}

std::expected<CollectionSnapshot, std::string> read_collection_snapshot(const json::Value& v) {
  if (!v.is_object()) return not_object(v, "a collection snapshot object");
  CollectionSnapshot s;
  auto id = required_text(v, "id");
  TRY_READ(id);
  s.id = std::move(*id);
  auto rev = required_text(v, "rev");
  TRY_READ(rev);
  s.rev = std::move(*rev);
  TRY_READ(optional_time(v, "deletedAt", s.deleted_at));
  auto name = required_text(v, "name");
  TRY_READ(name);
  s.name = std::move(*name);
  if (const json::Value* color = present(v, "color")) {
    auto read = read_collection_color(*color);
    TRY_READ(read);
    s.color = *read;
  }
  if (const json::Value* icon = present(v, "icon")) {
    auto read = read_collection_icon(*icon);
    TRY_READ(read);
    s.icon = *read;
  }
  TRY_READ(optional_text(v, "ownerId", s.owner_id));
  TRY_READ(optional_text(v, "ownerEmail", s.owner_email));
  auto visibility = defaulted_text(v, "visibility", model::private_visibility());
  TRY_READ(visibility);
  s.visibility = std::move(*visibility);
  auto role = defaulted_text(v, "role", model::owner_role());
  TRY_READ(role);
  s.role = std::move(*role);
  if (const json::Value* manage = present(v, "canManage")) {
    if (!manage->is_boolean()) return wrong_type("canManage", *manage, "a boolean or null");
    s.can_manage = manage->get<bool>();
  }
  if (const json::Value* audience = present(v, "audience")) {
    auto read = read_collection_audience(*audience);
    TRY_READ(read);
    s.audience = std::move(*read);
  }
  if (const json::Value* members = json::find(v, "members")) {
    auto read = read_collection_members(*members);
    TRY_READ(read);
    s.members = std::move(*read);
  }
  auto created = required_time(v, "createdAt");
  TRY_READ(created);
  s.created_at = *created;
  auto updated = required_time(v, "updatedAt");
  TRY_READ(updated);
  s.updated_at = *updated;
  return s;
}

std::expected<std::vector<CollectionSnapshot>, std::string> read_collection_snapshots(const json::Value& value) {
  if (!value.is_array()) return not_object(value, "an array of collection snapshots");
  std::vector<CollectionSnapshot> out;
  out.reserve(value.size());
  for (const json::Value& element : value) {
    auto snapshot = read_collection_snapshot(element);
    TRY_READ(snapshot);
    out.push_back(std::move(*snapshot));
  }
  return out;
}

Result<ItemSnapshot> item_snapshot_from_text(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(StoreError::json(value.error()));
  auto snapshot = read_item_snapshot(*value);
  if (!snapshot) return std::unexpected(StoreError::json(snapshot.error()));
  return std::move(*snapshot);
}

#undef TRY_READ

}  // namespace tessaron::items_store_sqlite
