// Collections: listing, creation, changes and deletion, and the helpers other
// operations share (rows, e-mail addresses, members, filter scopes).

#include <fmt/format.h>

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"

namespace tessaron::items_store_sqlite {

namespace store {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale. Capitals fail here, which is
// why normalize_email lowers its text before it validates either half.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Accepts 1 to 64 bytes with no dot at either end and no two dots in a row: "a.b" passes, ".a" and
// "a..b" do not. The empty test has to come first, since front() and back() on an empty view are
// undefined.
bool valid_local_part(std::string_view local) {
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
  if (local.find("..") != std::string_view::npos) return false;
  // The dot is in this list because its placement is already settled above. Spaces, quotes and
  // bytes outside ASCII are not listed, so quoted or international local parts are refused.
  constexpr std::string_view kSpecials = ".!#$%&'*+/=?^_`{|}~-";
  for (char c : local) {
    if (!is_lower_alnum(c) && kSpecials.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Checks the domain one label at a time, each 1 to 63 letters, digits or hyphens with no hyphen at
// either end. A domain of a single label passes, since no dot is required.
bool valid_domain(std::string_view domain) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    // Without a further dot npos goes in as the length and substr takes the rest. For "a.bc" the
    // first pass finds the dot at 1 and checks "a", and the second starts at 2 and checks "bc".
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_lower_alnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    // After a trailing dot start equals the size of the domain. substr allows that and gives an
    // empty label, which the next pass refuses.
    start = dot + 1;
  }
}

}  // namespace

// Columns are read by position, so these indexes must follow the column order of
// kCollectionSelect, the query that find_collection and list_collections step. A column added
// there in the middle shifts every later index here. Color, icon, members and audience stay as
// stored text; to_collection parses them.
Result<CollectionRow> read_collection_row(const sql::Statement& s) {
  CollectionRow r;
  r.id = s.column_text(0);
  r.name = s.column_text(1);
  r.color = s.column_optional_text(2);
  r.created_at = s.column_int(3);
  r.updated_at = s.column_int(4);
  r.rev = s.column_text(5);
  r.deleted_at = s.column_optional_int(6);
  r.icon = s.column_optional_text(7);
  r.owner_id = s.column_optional_text(8);
  r.owner_email = s.column_optional_text(9);
  r.visibility = s.column_text(10);
  r.role = s.column_text(11);
  r.members_json = s.column_text(12);
  // Kept as an optional number because NULL and 0 differ: to_collection turns 0 into false but
  // leaves the field untouched on NULL.
  r.can_manage = s.column_optional_int(13);
  r.audience_json = s.column_optional_text(14);
  return r;
}

// No stored icon is a valid answer and gives an empty optional. Text that names no known icon
// counts as corrupt data, not as a missing icon.
Result<std::optional<CollectionIcon>> icon_of(const std::optional<std::string>& text) {
  if (!text) return std::optional<CollectionIcon>{};
  auto icon = parse_collection_icon(*text);
  if (!icon) return std::unexpected(StoreError::corrupt(fmt::format("unknown collection icon {}", *text)));
  return std::optional<CollectionIcon>{*icon};
}

// Turns a raw row into the public form, parsing each encoded column. One value that does not parse
// fails the whole conversion, and with it a whole list_collections call. The row's rev and
// deleted_at are not carried over, so a caller that needs them must look at the row itself.
Result<Collection> to_collection(const CollectionRow& row) {
  Collection c;
  if (row.color) {
    auto color = parse_collection_color(*row.color);
    if (!color) return std::unexpected(StoreError::corrupt(fmt::format("unknown collection color {}", *row.color)));
    c.color = *color;
  }
  auto icon = icon_of(row.icon);
  if (!icon) return std::unexpected(icon.error());
  c.icon = *icon;
  if (row.can_manage) c.can_manage = *row.can_manage != 0;
  if (row.audience_json) {
    auto audience = audience_from_column(*row.audience_json);
    if (!audience) return std::unexpected(audience.error());
    c.audience = std::move(*audience);
  }
  auto members = members_from_column(row.members_json);
  if (!members) return std::unexpected(members.error());
  c.members = std::move(*members);
  c.id = row.id;
  c.name = row.name;
  c.owner_id = row.owner_id;
  c.owner_email = row.owner_email;
  c.visibility = row.visibility;
  c.role = row.role;
  c.created_at = row.created_at;
  c.updated_at = row.updated_at;
  return c;
}

// Has three outcomes: an error, an empty optional when no row has the id, or the row. Deleted
// collections keep their row and are returned too, so callers must test deleted_at themselves or
// use find_live_collection.
Result<std::optional<CollectionRow>> find_collection(sql::Connection& db, std::string_view id) {
  auto stmt = db.prepare(std::string(kCollectionSelect) + "WHERE id = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, id); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<CollectionRow>{};
  auto r = read_collection_row(*stmt);
  if (!r) return std::unexpected(r.error());
  return std::optional<CollectionRow>{std::move(*r)};
}

// A missing row and a deleted one give the same 404, so callers get either a live row or an error.
Result<CollectionRow> find_live_collection(sql::Connection& db, std::string_view id) {
  auto row = find_collection(db, id);
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->deleted_at) return invalid("Collection not found", 404);
  return std::move(**row);
}

// Trims, lowers ASCII capitals and validates, returning the form that is stored and compared. A
// domain typed as Example.COM comes back as example.com, so two spellings that differ only in case
// count as one address.
Result<std::string> normalize_email(std::string_view text) {
  std::string email(validate::js_trim(text));
  for (char& c : email) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The limit is in bytes and applies after trimming, so surrounding white space does not count
  // towards it.
  if (email.size() > 254) return invalid("Invalid collection email", 400);
  const std::size_t at = email.find('@');
  if (at == std::string::npos) return invalid("Invalid collection email", 400);
  const std::string_view view = email;
  // The split is at the first @. A second one lands in the domain half, where it is not an allowed
  // character, so exactly one @ can pass. An @ at the very start leaves an empty local part, which
  // is refused as well.
  if (!valid_local_part(view.substr(0, at)) || !valid_domain(view.substr(at + 1))) {
    return invalid("Invalid collection email", 400);
  }
  return email;
}

// Returns the member list to store, with normalized addresses and in the order given. One bad
// entry refuses the whole list; nothing is dropped or merged quietly.
Result<std::vector<CollectionMember>> checked_members(std::string_view visibility,
                                                      const std::vector<CollectionMember>& members,
                                                      const std::optional<std::string>& owner_email) {
  if (visibility != "shared" && visibility != "private") return invalid("Invalid visibility", 400);
  std::optional<std::string> owner;
  if (owner_email) {
    // The owner's address is normalized before it is compared, since the members' addresses are
    // and a difference in case would otherwise hide a match.
    auto normalized = normalize_email(*owner_email);
    if (!normalized) return std::unexpected(normalized.error());
    owner = std::move(*normalized);
  }
  std::vector<CollectionMember> kept;
  for (const CollectionMember& member : members) {
    auto email = normalize_email(member.email);
    if (!email) return std::unexpected(email.error());
    // The owner counts as already present, so listing the owner as a member is refused just like
    // listing one address twice.
    bool repeated = owner && *email == *owner;
    for (const CollectionMember& earlier : kept) repeated = repeated || earlier.email == *email;
    if (repeated || (member.role != "editor" && member.role != "viewer")) {
      return invalid("Invalid collection members", 400);
    }
    kept.push_back({std::move(*email), member.role});
  }
  // A private collection stores no members, but the list is validated first, so a bad list fails
  // even here. Making a shared collection private therefore empties its stored list, and sharing
  // it again later starts without members unless the request names them.
  if (visibility == "private") return std::vector<CollectionMember>{};
  return kept;
}

// Gathers the ids from both forms of scope, the single one first and then the list. Repeats are
// kept, and a filter without a scope gives an empty vector, not an error.
Result<std::vector<std::string>> filter_collections(const ItemsFilter& filter) {
  std::vector<std::string> ids;
  auto take = [&](const json::Value& scope) -> Status {
    const json::Value* id = json::find(scope, "id");
    if (id == nullptr || !id->is_string()) return invalid("Invalid collection", 400);
    ids.push_back(id->get<std::string>());
    return {};
  };
  if (filter.collection) {
    if (auto s = take(*filter.collection); !s) return std::unexpected(s.error());
  }
  if (filter.collections) {
    for (const json::Value& scope : *filter.collections) {
      if (auto s = take(scope); !s) return std::unexpected(s.error());
    }
  }
  return ids;
}

// Items of the default collection are stored with a NULL collection_id, so the default id must
// pass through here before it is written or compared with that column.
std::optional<std::string> stored_membership(const std::optional<std::string>& collection_id) {
  if (!collection_id || *collection_id == kDefaultCollectionId) return std::nullopt;
  return collection_id;
}

// An absent boundUserId row is not an error: it gives an empty optional, and
// create_collection_with_settings then stores a NULL owner_id.
Result<std::optional<std::string>> bound_user_id(sql::Connection& db) {
  auto stmt = db.prepare("SELECT value FROM sync_state WHERE key = 'boundUserId'");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->column_text(0)};
}

}  // namespace store

using store::invalid;

namespace {

// A live collection that the local account owns; any other answers as if
// there were none.
Result<store::CollectionRow> owned_collection(sql::Connection& db, std::string_view id) {
  auto found = store::find_collection(db, id);
  if (!found) return std::unexpected(found.error());
  if (!*found || (*found)->deleted_at || (*found)->role != model::owner_role()) {
    return invalid("Collection not found", 404);
  }
  return std::move(**found);
}

}  // namespace

// Deleted collections are left out. The id breaks ties between collections created in the same
// millisecond, so the order stays the same from call to call.
Result<std::vector<Collection>> SqliteItemStore::list_collections() {
  auto stmt = connection_.prepare(std::string(store::kCollectionSelect) +
                                  "WHERE deleted_at IS NULL ORDER BY created_at ASC, id ASC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<store::CollectionRow> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto r = store::read_collection_row(*stmt);
    if (!r) return std::unexpected(r.error());
    rows.push_back(std::move(*r));
  }
  std::vector<Collection> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto c = store::to_collection(row);
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

// Id, name, addresses, visibility and members are checked before the transaction starts, so a
// request that breaks those rules never takes the write lock. What depends on the stored data is
// checked inside it.
Result<Collection> SqliteItemStore::create_collection_with_settings(std::string_view id,
                                                                   const CollectionSettings& settings) {
  if (!validate::is_item_id(id)) return invalid("Invalid collection", 400);
  // A missing name is checked as an empty one, so check_collection_name alone decides what happens
  // to it.
  auto name = validate::check_collection_name(settings.name.value_or(""));
  if (!name) return std::unexpected(name.error());
  std::optional<std::string> owner_email;
  if (settings.owner_email) {
    auto normalized = store::normalize_email(*settings.owner_email);
    if (!normalized) return std::unexpected(normalized.error());
    owner_email = std::move(*normalized);
  }
  const std::string visibility = settings.visibility.value_or(std::string(model::private_visibility()));
  auto members = store::checked_members(visibility, settings.members.value_or(std::vector<CollectionMember>{}), owner_email);
  if (!members) return std::unexpected(members.error());
  const std::int64_t now = clock_->now_ms();

  // An immediate transaction takes SQLite's write lock at once, so no other connection can insert
  // the same id between the lookup and the INSERT.
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto existing = store::find_collection(connection_, id);
  if (!existing) return std::unexpected(existing.error());
  // find_collection also sees deleted rows, so the id of a deleted collection stays taken and
  // gives 409 too.
  if (*existing) return invalid("Collection already exists", 409);
  auto owner = store::bound_user_id(connection_);
  if (!owner) return std::unexpected(owner.error());
  const std::string_view color = as_str(settings.color.value_or(kDefaultCollectionColor));
  const std::optional<std::string> icon =
      settings.icon ? std::optional<std::string>(as_str(*settings.icon)) : std::nullopt;
  auto rev = rev_clock_.next_rev(connection_, now);
  if (!rev) return std::unexpected(rev.error());
  // ?4 fills both created_at and updated_at, so a new collection starts with the two equal. role,
  // can_manage and audience_json are not set here.
  auto inserted = store::run(connection_,
                             "INSERT INTO collections (id, name, color, created_at, updated_at, rev, icon, owner_id, "
                             "owner_email, visibility, members_json) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                             id, *name, color, now, *rev, icon, *owner, owner_email, visibility,
                             members_column(*members));
  if (!inserted) return std::unexpected(inserted.error());
  // The row is read back before the commit, so the result also holds the values that the INSERT
  // leaves to the database.
  auto row = store::find_live_collection(connection_, id);
  if (!row) return std::unexpected(row.error());
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return store::to_collection(*row);
}

// Changes a collection that the local account owns. A setting left out keeps its stored value, so
// color and icon can be replaced here but not cleared. updated_at and rev move even when no value
// differs.
Result<Collection> SqliteItemStore::update_collection(std::string_view id, const CollectionSettings& settings) {
  if (!validate::is_item_id(id)) return invalid("Invalid collection", 400);
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto found = owned_collection(connection_, id);
  if (!found) return std::unexpected(found.error());
  const store::CollectionRow& stored = *found;
  std::string name = stored.name;
  if (settings.name) {
    auto checked = validate::check_collection_name(*settings.name);
    if (!checked) return std::unexpected(checked.error());
    name = std::move(*checked);
  }
  std::optional<std::string> owner_email = stored.owner_email;
  if (settings.owner_email) {
    auto normalized = store::normalize_email(*settings.owner_email);
    if (!normalized) return std::unexpected(normalized.error());
    owner_email = std::move(*normalized);
  }
  const std::string visibility = settings.visibility.value_or(stored.visibility);
  std::vector<CollectionMember> members;
  if (settings.members) {
    members = *settings.members;
  } else {
    // Stored members go through checked_members again, because a change elsewhere can break them:
    // a request with only a new owner_email that matches a stored member is refused with 400.
    auto stored_members = members_from_column(stored.members_json);
    if (!stored_members) return std::unexpected(stored_members.error());
    members = std::move(*stored_members);
  }
  auto checked = store::checked_members(visibility, members, owner_email);
  if (!checked) return std::unexpected(checked.error());
  const std::optional<std::string> color =
      settings.color ? std::optional<std::string>(as_str(*settings.color)) : stored.color;
  const std::optional<std::string> icon = settings.icon ? std::optional<std::string>(as_str(*settings.icon)) : stored.icon;
  auto rev = rev_clock_.next_rev(connection_, now);
  if (!rev) return std::unexpected(rev.error());
  auto updated = store::run(connection_,
                            "UPDATE collections SET name = ?1, color = ?2, icon = ?3, owner_email = ?4, visibility = ?5, "
                            "members_json = ?6, updated_at = ?7, rev = ?8 WHERE id = ?9",
                            name, color, icon, owner_email, visibility, members_column(*checked), now, *rev, id);
  if (!updated) return std::unexpected(updated.error());
  auto row = store::find_live_collection(connection_, id);
  if (!row) return std::unexpected(row.error());
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return store::to_collection(*row);
}

// Only the name is set, so every other setting keeps its stored value and the ownership and name
// checks of update_collection apply.
Result<Collection> SqliteItemStore::rename_collection(std::string_view id, std::string_view name) {
  CollectionSettings settings;
  settings.name = std::string(name);
  return update_collection(id, settings);
}

// Deletes only the collection: its live items go to the default collection, and their ids are
// returned. The row stays with deleted_at set, so its id cannot be used again.
Result<std::vector<std::string>> SqliteItemStore::delete_collection(std::string_view id) {
  if (!validate::is_item_id(id)) return invalid("Invalid collection", 400);
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto found = owned_collection(connection_, id);
  if (!found) return std::unexpected(found.error());
  std::vector<std::string> moved;
  {
    // All ids are read before anything is updated, since the loop below changes collection_id, the
    // very column this query selects on. Items already deleted keep their old collection_id.
    auto stmt = connection_.prepare("SELECT id FROM items WHERE collection_id = ?1 AND deleted_at IS NULL");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind(1, id); !s) return std::unexpected(s.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      moved.push_back(stmt->column_text(0));
    }
  }
  auto rev = rev_clock_.next_rev(connection_, now);
  if (!rev) return std::unexpected(rev.error());
  if (auto s = store::run(connection_, "UPDATE collections SET deleted_at = ?1, rev = ?2 WHERE id = ?3", now, *rev, id); !s) {
    return std::unexpected(s.error());
  }
  // Each changed row gets a rev of its own, so a collection with three live items uses four. The
  // items' updated_at stays as it was, since their content has not changed.
  for (const std::string& item_id : moved) {
    auto item_rev = rev_clock_.next_rev(connection_, now);
    if (!item_rev) return std::unexpected(item_rev.error());
    if (auto s = store::run(connection_, "UPDATE items SET collection_id = NULL, rev = ?1 WHERE id = ?2", *item_rev, item_id);
        !s) {
      return std::unexpected(s.error());
    }
  }
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return moved;
}

}  // namespace tessaron::items_store_sqlite
