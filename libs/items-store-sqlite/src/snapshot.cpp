// Sync snapshots of items and collections: their JSON form and their
// readers.
#include "tessaron/items-store-sqlite/snapshot.hpp"

#include "readers.hpp"

namespace tessaron::items_store_sqlite {

namespace {

// Fills `slot` with a member read as an optional value; the complaint
// otherwise.
template <class T>
std::expected<void, std::string> fill(std::optional<T>& slot, json::Read<std::optional<T>> read) {
  // The slot is written only after a good read, so a refused member leaves it as it was.
  if (!read) return std::unexpected(read.error());
  slot = std::move(*read);
  return {};
}

std::expected<void, std::string> optional_text(const json::Value& object, std::string_view key,
                                               std::optional<std::string>& slot) {
  return fill(slot, json::member(object, key).optional_string());
}

std::expected<void, std::string> optional_time(const json::Value& object, std::string_view key,
                                               std::optional<std::int64_t>& slot) {
  return fill(slot, json::member(object, key).optional_i64("a 64-bit integer"));
}

// Unlike optional_time this returns the value instead of filling a slot: createdAt and updatedAt
// are plain integers in a snapshot, with no state for a missing time.
std::expected<std::int64_t, std::string> required_time(const json::Value& object, std::string_view key) {
  return json::member(object, key).required_i64("a 64-bit integer");
}

// The members every snapshot starts with: id, rev and deletedAt.
template <class Snapshot>
std::expected<void, std::string> read_identity(const json::Value& v, Snapshot& s) {
  // The same code serves items and collections because both structs name these fields alike. Each
  // result is tested before it is dereferenced, and the first failure ends the read, so later
  // members are not looked at.
  auto id = json::member(v, "id").required_string();
  if (!id) return std::unexpected(id.error());
  s.id = std::move(*id);
  auto rev = json::member(v, "rev").required_string();
  if (!rev) return std::unexpected(rev.error());
  s.rev = std::move(*rev);
  return optional_time(v, "deletedAt", s.deleted_at);
}

// createdAt and updatedAt, which every snapshot has.
template <class Snapshot>
std::expected<void, std::string> read_times(const json::Value& v, Snapshot& s) {
  auto created = required_time(v, "createdAt");
  if (!created) return std::unexpected(created.error());
  s.created_at = *created;
  auto updated = required_time(v, "updatedAt");
  if (!updated) return std::unexpected(updated.error());
  s.updated_at = *updated;
  return {};
}

}  // namespace

// Assigns each of its 22 keys on every call, so an unset value shows as null and not as a missing
// key. The names must match those read_item_snapshot looks up: a required key renamed here alone
// would make the snapshot unreadable.
json::Ordered to_json(const ItemSnapshot& s) {
  json::Ordered out;
  out["id"] = s.id;
  out["rev"] = s.rev;
  out["deletedAt"] = json::nullable(s.deleted_at);
  out["source"] = s.source;
  out["text"] = json::nullable(s.text);
  out["image"] = json::nullable(s.image);
  out["contentType"] = json::nullable(s.content_type);
  out["subType"] = json::nullable(s.sub_type);
  // An empty list and no list stay apart: a set but empty s.files still goes through
  // files_to_json, and only an unset one becomes null. The null is built as json::Ordered so that
  // both branches of the conditional have one type.
  out["files"] = s.files ? files_to_json(*s.files) : json::Ordered(nullptr);
  out["derivationKind"] = json::nullable(s.derivation_kind);
  out["sourceItemId"] = json::nullable(s.source_item_id);
  out["sourceLanguage"] = json::nullable(s.source_language);
  out["targetLanguage"] = json::nullable(s.target_language);
  out["sourceApp"] = s.source_app ? to_json(*s.source_app) : json::Ordered(nullptr);
  out["itemSource"] = s.item_source ? s.item_source->to_json() : json::Ordered(nullptr);
  out["codeLanguage"] = json::nullable(s.code_language);
  out["richContent"] = json::nullable(s.rich_content);
  out["createdAt"] = s.created_at;
  out["updatedAt"] = s.updated_at;
  out["tags"] = s.tags;
  out["collectionId"] = json::nullable(s.collection_id);
  out["contributorEmail"] = json::nullable(s.contributor_email);
  return out;
}

json::Ordered to_json(const CollectionSnapshot& s) {
  json::Ordered out;
  out["id"] = s.id;
  out["rev"] = s.rev;
  out["deletedAt"] = json::nullable(s.deleted_at);
  out["name"] = s.name;
  // The color and the icon are written as the text as_str gives, which read_collection_color and
  // read_collection_icon must be able to read back.
  out["color"] = s.color ? json::Ordered(as_str(*s.color)) : json::Ordered(nullptr);
  out["icon"] = s.icon ? json::Ordered(as_str(*s.icon)) : json::Ordered(nullptr);
  out["ownerId"] = json::nullable(s.owner_id);
  out["ownerEmail"] = json::nullable(s.owner_email);
  out["visibility"] = s.visibility;
  out["role"] = s.role;
  out["canManage"] = json::nullable(s.can_manage);
  out["audience"] = s.audience ? to_json(*s.audience) : json::Ordered(nullptr);
  out["members"] = members_to_json(s.members);
  out["createdAt"] = s.created_at;
  out["updatedAt"] = s.updated_at;
  return out;
}

std::string snapshot_json(const ItemSnapshot& snapshot) { return json::dump(to_json(snapshot)); }
std::string snapshot_json(const CollectionSnapshot& snapshot) { return json::dump(to_json(snapshot)); }

// Reads the members one after another into a local snapshot and returns the message of the first
// that fails; the half-filled snapshot is dropped, so a caller gets a whole one or none. Keys that
// are not asked for here are ignored. id, rev, source, createdAt and updatedAt are read as
// required.
std::expected<ItemSnapshot, std::string> read_item_snapshot(const json::Value& v) {
  if (!v.is_object()) return json::invalid_type(v, "an item snapshot object");
  ItemSnapshot s;
  if (auto r = read_identity(v, s); !r) return std::unexpected(r.error());
  auto source = json::member(v, "source").required_string();
  if (!source) return std::unexpected(source.error());
  s.source = std::move(*source);
  if (auto r = optional_text(v, "text", s.text); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "image", s.image); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "contentType", s.content_type); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "subType", s.sub_type); !r) return std::unexpected(r.error());
  // With no value to read, s.files stays unset, the state that to_json writes as null. A value
  // that is there but malformed fails the whole snapshot and is not treated as missing.
  if (const json::Value* files = json::member(v, "files").present()) {
    auto read = read_item_files(*files);
    if (!read) return std::unexpected(read.error());
    s.files = std::move(*read);
  }
  if (auto r = optional_text(v, "derivationKind", s.derivation_kind); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "sourceItemId", s.source_item_id); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "sourceLanguage", s.source_language); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "targetLanguage", s.target_language); !r) return std::unexpected(r.error());
  if (const json::Value* app = json::member(v, "sourceApp").present()) {
    auto read = read_source_app(*app);
    if (!read) return std::unexpected(read.error());
    s.source_app = std::move(*read);
  }
  if (const json::Value* origin = json::member(v, "itemSource").present()) {
    // Only the full record form; the interface's short input form is refused.
    auto read = ItemSource::read(*origin);
    if (!read) return std::unexpected(read.error());
    s.item_source = std::move(*read);
  }
  if (auto r = optional_text(v, "codeLanguage", s.code_language); !r) return std::unexpected(r.error());
  // Kept as the JSON value it is: no reader checks its shape, unlike files or sourceApp.
  if (const json::Value* rich = json::member(v, "richContent").present()) s.rich_content = *rich;
  if (auto r = read_times(v, s); !r) return std::unexpected(r.error());
  auto tags = json::member(v, "tags").string_list();
  if (!tags) return std::unexpected(tags.error());
  s.tags = std::move(*tags);
  if (auto r = optional_text(v, "collectionId", s.collection_id); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "contributorEmail", s.contributor_email); !r) return std::unexpected(r.error());
  return s;
}

// Refuses any other kind of value before an element is read, then hands read_item_snapshot to
// read_elements, so an element of a list meets the same rules as a single snapshot.
std::expected<std::vector<ItemSnapshot>, std::string> read_item_snapshots(const json::Value& value) {
  if (!value.is_array()) return json::invalid_type(value, "an array of item snapshots");
  return json::read_elements(value, read_item_snapshot);
}

// Stops at the first failure as read_item_snapshot does. A color or icon its reader refuses fails
// the whole collection, while visibility and role have fallback values.
std::expected<CollectionSnapshot, std::string> read_collection_snapshot(const json::Value& v) {
  if (!v.is_object()) return json::invalid_type(v, "a collection snapshot object");
  CollectionSnapshot s;
  if (auto r = read_identity(v, s); !r) return std::unexpected(r.error());
  auto name = json::member(v, "name").required_string();
  if (!name) return std::unexpected(name.error());
  s.name = std::move(*name);
  if (const json::Value* color = json::member(v, "color").present()) {
    auto read = read_collection_color(*color);
    if (!read) return std::unexpected(read.error());
    s.color = *read;
  }
  if (const json::Value* icon = json::member(v, "icon").present()) {
    auto read = read_collection_icon(*icon);
    if (!read) return std::unexpected(read.error());
    s.icon = *read;
  }
  if (auto r = optional_text(v, "ownerId", s.owner_id); !r) return std::unexpected(r.error());
  if (auto r = optional_text(v, "ownerEmail", s.owner_email); !r) return std::unexpected(r.error());
  // Private visibility, and below it the owner role, are the fallbacks given to string_or. The
  // read can still fail, so both results are tested before use.
  auto visibility = json::member(v, "visibility").string_or(model::private_visibility());
  if (!visibility) return std::unexpected(visibility.error());
  s.visibility = std::move(*visibility);
  auto role = json::member(v, "role").string_or(model::owner_role());
  if (!role) return std::unexpected(role.error());
  s.role = std::move(*role);
  auto manage = json::member(v, "canManage").optional_bool();
  if (!manage) return std::unexpected(manage.error());
  s.can_manage = *manage;
  if (const json::Value* audience = json::member(v, "audience").present()) {
    auto read = read_collection_audience(*audience);
    if (!read) return std::unexpected(read.error());
    s.audience = std::move(*read);
  }
  // Looked up with find and not with present() as the optional members above are: whatever value
  // find points to goes to read_collection_members, which may refuse it. When find gives none, the
  // snapshot keeps its default members.
  if (const json::Value* members = json::find(v, "members")) {
    auto read = read_collection_members(*members);
    if (!read) return std::unexpected(read.error());
    s.members = std::move(*read);
  }
  if (auto r = read_times(v, s); !r) return std::unexpected(r.error());
  return s;
}

std::expected<std::vector<CollectionSnapshot>, std::string> read_collection_snapshots(const json::Value& value) {
  if (!value.is_array()) return json::invalid_type(value, "an array of collection snapshots");
  return json::read_elements(value, read_collection_snapshot);
}

// Applies the rules of read_item_snapshot to one item's stored text; a failure comes back as the
// store's error type and not as a plain message.
Result<ItemSnapshot> item_snapshot_from_text(std::string_view text) {
  return readers::from_column<ItemSnapshot>(text, read_item_snapshot);
}

}  // namespace tessaron::items_store_sqlite
