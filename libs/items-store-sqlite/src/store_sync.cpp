// Changes since a revision and the remote apply: the two operations through
// which the sync engine exchanges items and collections with the service.

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "tessaron/text/debug_quoted.hpp"
#include "store_internal.hpp"
#include "sync_internal.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"

namespace tessaron::items_store_sqlite {

namespace store {

namespace {

// Both bounds belong to the range, so a time equal to either one passes.
bool is_snapshot_time(std::int64_t ms) { return ms >= kMinSnapshotMs && ms <= kMaxSnapshotMs; }

// The match is exact and case-sensitive. Any other kind makes check_snapshot refuse the item with
// a 400.
bool is_derivation_kind(std::string_view kind) {
  return kind == "rephrased" || kind == "ocr_extracted" || kind == "translated_text" || kind == "image_description";
}

}  // namespace

// Builds the outgoing form of a stored item for changes_since. The columns that need decoding are
// handled first, and the first one that fails ends the call with its error, so a damaged row is
// never sent half filled. A null files, source app or rich content column leaves its field unset.
// The tags live in another table, so the caller reads them and hands them over.
Result<ItemSnapshot> to_snapshot(const RawRow& row, std::vector<std::string> tags) {
  ItemSnapshot s;
  if (row.files_json) {
    auto files = files_from_column(*row.files_json);
    if (!files) return std::unexpected(files.error());
    s.files = std::move(*files);
  }
  if (row.source_app) {
    auto app = source_app_from_column(*row.source_app);
    if (!app) return std::unexpected(app.error());
    s.source_app = std::move(*app);
  }
  // A tombstone carries no source, whatever its column still holds.
  if (!row.deleted_at) {
    auto source = item_source_of(row.item_source);
    if (!source) return std::unexpected(source.error());
    s.item_source = std::move(*source);
  }
  if (row.rich_content) {
    auto rich = rich_content_from_column(*row.rich_content);
    if (!rich) return std::unexpected(rich.error());
    s.rich_content = std::move(*rich);
  }
  s.id = row.id;
  s.rev = row.rev;
  s.deleted_at = row.deleted_at;
  s.source = row.source;
  s.text = row.text;
  s.image = row.image;
  s.content_type = row.content_type;
  s.sub_type = row.sub_type;
  s.derivation_kind = row.derivation_kind;
  s.source_item_id = row.source_item_id;
  s.source_language = row.source_language;
  s.target_language = row.target_language;
  s.code_language = row.code_language;
  s.created_at = row.created_at;
  s.updated_at = row.updated_at;
  s.tags = std::move(tags);
  // The stored membership, not the effective one of item reads.
  s.collection_id = row.collection_id.value_or(std::string(kDefaultCollectionId));
  s.contributor_email = row.contributor_email;
  return s;
}

// Turns a stored collection into the form changes_since sends. A null color becomes the default,
// while a color that cannot be parsed is reported as corruption instead of being replaced, so
// damage does not spread to the service as a valid-looking value.
Result<CollectionSnapshot> to_collection_snapshot(const CollectionRow& row) {
  CollectionSnapshot s;
  s.color = kDefaultCollectionColor;
  if (row.color) {
    auto color = parse_collection_color(*row.color);
    if (!color) return std::unexpected(StoreError::corrupt("unknown collection color " + *row.color));
    s.color = *color;
  }
  auto icon = icon_of(row.icon);
  if (!icon) return std::unexpected(icon.error());
  s.icon = *icon;
  if (row.audience_json) {
    auto audience = audience_from_column(*row.audience_json);
    if (!audience) return std::unexpected(audience.error());
    s.audience = std::move(*audience);
  }
  auto members = members_from_column(row.members_json);
  if (!members) return std::unexpected(members.error());
  s.members = std::move(*members);
  // Keeps three states apart: a null column leaves the field unset, 0 gives false and any other
  // number gives true.
  if (row.can_manage) s.can_manage = *row.can_manage != 0;
  s.id = row.id;
  s.rev = row.rev;
  s.deleted_at = row.deleted_at;
  s.name = row.name;
  s.owner_id = row.owner_id;
  s.owner_email = row.owner_email;
  s.visibility = row.visibility;
  s.role = row.role;
  s.created_at = row.created_at;
  s.updated_at = row.updated_at;
  return s;
}

// Checks an incoming item without touching the database and returns its parsed revision, which
// apply_item later compares with the stored one. The first failed check decides the error. Text,
// image and tags are not examined here.
Result<Rev> check_snapshot(const ItemSnapshot& s) {
  if (!validate::is_item_id(s.id)) return invalid("Invalid copy ID", 400);
  auto rev = Rev::parse(s.rev);
  if (!rev) return invalid("Invalid rev", 400);
  // The source matters only for a live item: apply_item does not store the source of a deleted
  // one, so a bad value there is no reason to refuse the deletion.
  if (!s.deleted_at && s.item_source && !s.item_source->is_valid()) return invalid("Invalid item source", 400);
  std::optional<ItemType> type;
  // An absent content type leaves the type empty, and the subtype is then checked against no type
  // at all.
  if (s.content_type) {
    type = parse_item_type(*s.content_type);
    if (!type) return invalid("Invalid content type", 400);
  }
  if (auto st = validate::check_item_subtype(type, s.sub_type); !st) return std::unexpected(st.error());
  if (s.derivation_kind && !is_derivation_kind(*s.derivation_kind)) return invalid("Unknown derivation kind", 400);
  // The default collection is named separately because its id need not have the form of an item
  // id.
  if (s.collection_id && *s.collection_id != kDefaultCollectionId && !validate::is_item_id(*s.collection_id)) {
    return invalid("Invalid collection", 400);
  }
  // Item reads and paging cursors give times as 24-character ISO text, which
  // only the years 0000 to 9999 have; a time outside them would make the item
  // unreachable by paging.
  if (!is_snapshot_time(s.created_at) || !is_snapshot_time(s.updated_at) ||
      (s.deleted_at && !is_snapshot_time(*s.deleted_at))) {
    return invalid("Invalid timestamp", 400);
  }
  return std::move(*rev);
}

// The counterpart of check_snapshot for collections, also run before any write. It returns the
// parsed revision for apply_collection.
Result<Rev> check_collection_snapshot(const CollectionSnapshot& s) {
  if (!validate::is_item_id(s.id)) return invalid("Invalid collection", 400);
  auto rev = Rev::parse(s.rev);
  if (!rev) return invalid("Invalid rev", 400);
  // A deleted collection may come with any name, even an empty one, so that a deletion is not
  // refused over a field that no longer matters.
  if (!s.deleted_at) {
    if (auto name = validate::check_collection_name(s.name); !name) return std::unexpected(name.error());
  }
  if (s.role != "owner" && s.role != "editor" && s.role != "viewer") return invalid("Invalid collection role", 400);
  // Only the verdict is used here; the checked list is dropped and apply_collection computes it
  // again when it writes the row.
  if (auto members = checked_members(s.visibility, s.members, s.owner_email); !members) {
    return std::unexpected(members.error());
  }
  return std::move(*rev);
}

// Writes one remote collection and returns true, or returns false when the local row wins and
// nothing was written. The caller reports only the ids that gave true. The row is replaced by a
// delete and an insert, so anything to be kept from the old row must be read first. It opens no
// transaction of its own and relies on the one the caller holds: a failure after the delete must
// undo it.
Result<bool> apply_collection(sql::Connection& db, const CollectionSnapshot& s, const Rev& rev) {
  struct Local {
    std::string rev;
    bool tombstone = false;
    std::optional<std::string> color;
    std::optional<std::string> icon;
  };
  // Stays empty when the id is unknown here, and then the snapshot is written whatever its
  // revision, even if it is a deletion.
  std::optional<Local> local;
  {
    auto stmt = db.prepare("SELECT rev, deleted_at, color, icon FROM collections WHERE id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto st = stmt->bind(1, s.id); !st) return std::unexpected(st.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // The values are copied out because the statement ends with this block, before the row it read
    // is deleted.
    if (*row) local = Local{stmt->column_text(0), !stmt->is_null(1), stmt->column_optional_text(2), stmt->column_optional_text(3)};
  }
  if (local) {
    // A collection deleted here stays deleted.
    if (local->tombstone) return false;
    auto stored = Rev::parse(local->rev);
    if (!stored) return std::unexpected(StoreError::corrupt("unreadable stored collection rev " + text::debug_quoted(local->rev)));
    // A remote deletion wins over any local change.
    if (!s.deleted_at && !(rev > *stored)) return false;
  }
  // The color falls back from the snapshot to the local row to the default. A snapshot without a
  // color thus leaves a locally stored one as it is.
  std::string color = s.color ? std::string(as_str(*s.color))
                              : (local && local->color ? *local->color : std::string(as_str(kDefaultCollectionColor)));
  // The icon falls back in the same way but has no default, so it may end as null. These two are
  // the only fields taken from the local row; an absent can_manage, audience or owner becomes
  // null.
  std::optional<std::string> icon = s.icon ? std::optional<std::string>(as_str(*s.icon)) : (local ? local->icon : std::nullopt);
  if (auto st = run(db, "DELETE FROM collections WHERE id = ?", s.id); !st) return std::unexpected(st.error());
  const std::string name(validate::js_trim(s.name));
  std::optional<std::string> owner_email;
  if (s.owner_email) {
    auto normalized = normalize_email(*s.owner_email);
    if (!normalized) return std::unexpected(normalized.error());
    owner_email = std::move(*normalized);
  }
  auto members = checked_members(s.visibility, s.members, s.owner_email);
  if (!members) return std::unexpected(members.error());
  // An unset flag is stored as null rather than 0, which is what lets to_collection_snapshot give
  // it back as unset.
  const std::optional<std::int64_t> can_manage =
      s.can_manage ? std::optional<std::int64_t>(*s.can_manage ? 1 : 0) : std::nullopt;
  const std::optional<std::string> audience = s.audience ? std::optional(audience_column(*s.audience)) : std::nullopt;
  auto inserted = run(db,
                      "INSERT INTO collections (id, name, color, created_at, updated_at, rev, deleted_at, icon, owner_id, "
                      "owner_email, visibility, role, members_json, can_manage, audience_json) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      s.id, name, color, s.created_at, s.updated_at, s.rev, s.deleted_at, icon, s.owner_id, owner_email,
                      s.visibility, s.role, members_column(*members), can_manage, audience);
  if (!inserted) return std::unexpected(inserted.error());
  return true;
}

}  // namespace store

namespace {

using store::invalid;

// The sync_state row under this key holds a JSON array of item ids. read_pending_cleanup and
// write_pending_cleanup are its reader and writer in the remote apply, and the row outlives the
// call that wrote it.
constexpr std::string_view kPendingCleanupKey = "pendingAssetCleanup";

// Reads every row of a prepared statement with `read`.
template <class Row, class Reader>
Status collect(sql::Statement& stmt, std::vector<Row>& out, Reader&& read) {
  while (true) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error());
    // The end of the rows is the success case. Rows read before a failure stay in `out`, so a
    // caller must not use it after an error.
    if (!*row) return {};
    out.push_back(read(stmt));
  }
}

// Loads the ids left by earlier applies. A missing row means none are pending. Text that is not a
// JSON array of strings is an error, which stops the whole apply rather than letting the list be
// overwritten and its ids lost.
Result<std::set<std::string>> read_pending_cleanup(sql::Connection& db) {
  std::set<std::string> ids;
  auto stmt = db.prepare("SELECT value FROM sync_state WHERE key = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, kPendingCleanupKey); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return ids;
  auto value = json::parse_strict(stmt->column_text(0));
  if (!value) return std::unexpected(StoreError::json(value.error()));
  if (!value->is_array()) return std::unexpected(StoreError::json("the pending asset cleanup is not an array of item ids"));
  for (const json::Value& id : *value) {
    if (!id.is_string()) return std::unexpected(StoreError::json("the pending asset cleanup is not an array of item ids"));
    ids.insert(id.get<std::string>());
  }
  return ids;
}

// Stores the pending ids after dropping those whose item is live again, since an item that came
// back still needs its assets. It must therefore run after the items are merged. The set is taken
// by value because it is trimmed here. With ids "a" and "b" and a live row for "b", the stored
// text lists only "a".
Status write_pending_cleanup(sql::Connection& db, std::set<std::string> ids) {
  auto live = db.prepare("SELECT 1 FROM items WHERE id = ? AND deleted_at IS NULL");
  if (!live) return std::unexpected(live.error());
  for (auto it = ids.begin(); it != ids.end();) {
    if (auto s = live->reset(); !s) return s;
    if (auto s = live->bind(1, *it); !s) return s;
    auto row = live->step();
    if (!row) return std::unexpected(row.error());
    // A row means the item is live. erase returns the following element, so the loop never
    // advances an iterator it has just invalidated.
    it = *row ? ids.erase(it) : std::next(it);
  }
  // No ids means no row, which read_pending_cleanup reads back as an empty set.
  if (ids.empty()) return store::run(db, "DELETE FROM sync_state WHERE key = ?", kPendingCleanupKey);
  json::Value list = json::Value::array();
  for (const std::string& id : ids) list.push_back(id);
  return store::run(db, "INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    kPendingCleanupKey, json::dump(list));
}

// Removes a collection that the service no longer has, with every item row
// that carries its id.
Status remove_collection(sql::Connection& db, const std::optional<std::string>& account, const std::string& id,
                         RemoteChanges& changes) {
  // Collected before the delete below, after which the ids could no longer be read. Only live
  // items count as newly deleted; tombstones in the collection are removed too, but without being
  // reported.
  std::vector<std::string> live_ids;
  {
    auto stmt = db.prepare("SELECT id FROM items WHERE collection_id = ? AND deleted_at IS NULL");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind(1, id); !s) return s;
    if (auto s = collect(*stmt, live_ids, [](const sql::Statement& st) { return st.column_text(0); }); !s) return s;
  }
  // Recovery rows belong to a user, so there are none to look up when no account is bound.
  if (account) {
    // A recovery row must not bring such an item back from the last
    // snapshot the service sent for it.
    struct Recovery {
      std::string item_id;
      std::string snapshot;
      std::optional<std::string> authorized;
    };
    // All rows are read into memory first, so the updates that follow do not change the table
    // while it is still being stepped through.
    std::vector<Recovery> rows;
    {
      auto stmt = db.prepare("SELECT item_id, snapshot_json, authorized_snapshot_json FROM rejected_sync_items WHERE user_id = ?");
      if (!stmt) return std::unexpected(stmt.error());
      if (auto s = stmt->bind(1, *account); !s) return s;
      if (auto s = collect(*stmt, rows, [](const sql::Statement& st) {
            return Recovery{st.column_text(0), st.column_text(1), st.column_optional_text(2)};
          });
          !s) {
        return s;
      }
    }
    for (const Recovery& row : rows) {
      auto refused = item_snapshot_from_text(row.snapshot);
      if (!refused) return std::unexpected(refused.error());
      // The item counts as part of the collection if either its refused snapshot or its authorized
      // one names it. An item refused with collection B but last authorized in A is caught when A
      // is removed and also when B is. An unset collection matches no id.
      bool in_removed = refused->collection_id == id;
      if (row.authorized) {
        auto authorized = item_snapshot_from_text(*row.authorized);
        if (!authorized) return std::unexpected(authorized.error());
        in_removed = in_removed || authorized->collection_id == id;
      }
      if (!in_removed) continue;
      // Only the authorized snapshot is cleared. The recovery row and its refused snapshot stay.
      if (auto s = store::run(db,
                              "UPDATE rejected_sync_items SET authorized_snapshot_json = NULL WHERE user_id = ? AND item_id = ?",
                              *account, row.item_id);
          !s) {
        return s;
      }
    }
  }
  if (auto s = store::run(db, "DELETE FROM items WHERE collection_id = ?", id); !s) return s;
  changes.deleted_item_ids.insert(changes.deleted_item_ids.end(), live_ids.begin(), live_ids.end());
  if (auto s = store::run(db, "DELETE FROM collections WHERE id = ?", id); !s) return s;
  // changes() speaks of the statement just run, so this must directly follow the delete from
  // collections. An id with no collection row here is not reported, even if items carrying it were
  // removed.
  if (db.changes() > 0) changes.changed_collection_ids.push_back(id);
  return {};
}

// What apply_item needs to know of the row it may replace, read before that row is deleted. The
// revision stays as text because it is parsed only when it has to be compared.
struct LocalItem {
  std::string rev;
  std::optional<std::string> collection_id;
  // True when the row is a deletion marker. Such a row still counts as a local item, unlike an id
  // with no row at all.
  bool tombstone = false;
  std::optional<std::int64_t> arrival_seq;
};

// The statements of the item merge, prepared once per apply.
struct ItemStatements {
  sql::Statement local;
  sql::Statement authorize;
  sql::Statement remove;
  sql::Statement insert;
  sql::Statement tag;
  sql::Statement link;

  static Result<ItemStatements> prepare(sql::Connection& db) {
    ItemStatements out;
    // Pairs each member of `out` with its text, so one loop can prepare them all. The pointers
    // refer to the local `out` and are not used after it is returned.
    const std::pair<sql::Statement*, std::string_view> texts[] = {
        {&out.local, "SELECT rev, collection_id, deleted_at, arrival_seq FROM items WHERE id = ?"},
        {&out.authorize, "UPDATE rejected_sync_items SET authorized_snapshot_json = ? WHERE user_id = ? AND item_id = ?"},
        {&out.remove, "DELETE FROM items WHERE id = ?"},
        {&out.insert,
         "INSERT INTO items (id, source, text, image, files_json, content_type, sub_type, created_at, updated_at, rev, "
         "deleted_at, derivation_kind, source_item_id, source_language, target_language, source_app, item_source, "
         "code_language, rich_content, collection_id, arrival_seq, contributor_email) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
        {&out.tag, "INSERT INTO tags (name, created_at) VALUES (?, ?) ON CONFLICT(name) DO NOTHING"},
        {&out.link, "INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?, ?)"},
    };
    for (const auto& [slot, text] : texts) {
      auto stmt = db.prepare(text);
      if (!stmt) return std::unexpected(stmt.error());
      *slot = std::move(*stmt);
    }
    return out;
  }
};

template <class... Ts>
Status run_again(sql::Statement& stmt, const Ts&... values) {
  // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset has to
  // come first on every reuse.
  if (auto s = stmt.reset(); !s) return s;
  if (auto s = stmt.bind_all(values...); !s) return s;
  return stmt.run();
}

// An empty optional means the id has no row, which is not an error. Tombstones are found as well,
// because apply_item has to compare revisions with them too.
Result<std::optional<LocalItem>> find_local_item(sql::Statement& stmt, const std::string& id) {
  if (auto s = stmt.reset(); !s) return std::unexpected(s.error());
  if (auto s = stmt.bind(1, id); !s) return std::unexpected(s.error());
  auto row = stmt.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<LocalItem>{};
  return std::optional<LocalItem>{
      LocalItem{stmt.column_text(0), stmt.column_optional_text(1), !stmt.is_null(2), stmt.column_optional_int(3)}};
}

// Merges one remote item into the store. It returns early, with nothing added to `changes`, when
// the item is an unknown deletion or not newer than the local row. Otherwise the row is replaced
// by a delete and an insert, its tags are linked and its id goes into the deleted or the upserted
// list. Like apply_collection, it counts on the caller's transaction to undo a partial write.
Status apply_item(sql::Connection& db, ItemStatements& st, const std::optional<std::string>& account,
                  const ItemSnapshot& s, const Rev& rev, std::int64_t now, RemoteChanges& changes) {
  auto local = find_local_item(st.local, s.id);
  if (!local) return std::unexpected(local.error());
  // The recovery row learns what the service holds now, whether or not the
  // snapshot replaces the local row.
  bool recovering = false;
  if (account) {
    if (auto r = run_again(st.authorize, snapshot_json(s), *account, s.id); !r) return r;
    // The update touches a row only if this account has a recovery row for the item. The count
    // must be read before any other write replaces it.
    recovering = db.changes() > 0;
  }
  if (!*local) {
    // There is nothing to delete, so no tombstone is stored for an item that was never here.
    if (s.deleted_at) return {};
  } else if (!recovering) {
    auto stored = Rev::parse((*local)->rev);
    if (!stored) return std::unexpected(StoreError::corrupt("unreadable stored rev " + text::debug_quoted((*local)->rev)));
    if (!(rev > *stored)) return {};
  }

  // A snapshot that names no collection leaves the item where it is here; for an item new to this
  // store that means null.
  std::optional<std::string> collection_id =
      s.collection_id ? store::stored_membership(s.collection_id) : (*local ? (*local)->collection_id : std::nullopt);
  std::optional<std::int64_t> arrival;
  // A live item keeps its arrival number through an update or a deletion, and so does a tombstone
  // that is replaced by another. An item that is new here, or that comes back from a tombstone,
  // takes the next number as if it had just arrived.
  if (*local && (!(*local)->tombstone || s.deleted_at)) {
    arrival = (*local)->arrival_seq;
  } else {
    auto next = store::next_arrival(db);
    if (!next) return std::unexpected(next.error());
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The counter is unsigned and the column signed, so the number is capped at the largest signed
    // value instead of turning negative.
    arrival = static_cast<std::int64_t>(std::min(*next, kMax));
  }

  std::optional<std::string> files;
  // An empty list is stored as null, the same as no list.
  if (s.files && !s.files->empty()) files = files_column(*s.files);
  std::optional<std::string> app = s.source_app ? std::optional(source_app_column(*s.source_app)) : std::nullopt;
  std::optional<std::string> origin;
  if (!s.deleted_at && s.item_source) {
    if (!s.item_source->is_valid()) return invalid("Invalid item source", 400);
    origin = s.item_source->to_json_text();
  }
  std::optional<std::string> rich;
  if (s.rich_content && !s.rich_content->is_null()) rich = rich_content_column(*s.rich_content);

  // The old row has to go before the insert because both carry the same id. Everything taken from
  // it, the collection and the arrival number, is already in hand.
  if (auto r = run_again(st.remove, s.id); !r) return r;
  if (auto r = run_again(st.insert, s.id, s.source, s.text, s.image, files, s.content_type, s.sub_type, s.created_at,
                         s.updated_at, s.rev, s.deleted_at, s.derivation_kind, s.source_item_id, s.source_language,
                         s.target_language, app, origin, s.code_language, rich, collection_id, arrival,
                         s.contributor_email);
      !r) {
    return r;
  }
  for (const std::string& tag : s.tags) {
    // The tag row is created before the link that names it. A tag that already exists keeps its
    // own creation time.
    if (auto r = run_again(st.tag, tag, now); !r) return r;
    if (auto r = run_again(st.link, s.id, tag); !r) return r;
  }
  (s.deleted_at ? changes.deleted_item_ids : changes.upserted_item_ids).push_back(s.id);
  return {};
}

}  // namespace

// Returns at most `limit` changes, items and collections counted together, in revision order, with
// the revision to pass as `after` next time. Both tables are queried separately, merged and cut,
// and only the changes that remain are turned into snapshots. The caller's place is exclusive: a
// change whose revision equals `after` is not given again.
Result<ChangesPage> SqliteItemStore::changes_since(const std::optional<std::string>& after, std::int64_t limit) {
  if (limit < 1) return invalid("Invalid limit", 400);
  if (after && !Rev::parse(*after)) return invalid("Invalid rev", 400);
  // One row beyond the limit shows whether more is waiting. The largest possible limit is left as
  // it is, since adding one would overflow.
  const std::int64_t bound = limit == std::numeric_limits<std::int64_t>::max() ? limit : limit + 1;

  // One read transaction spans both queries, the tag lookups and the clock reading, so they see
  // the same state and no change written in between can fall behind `next`.
  auto tx = sql::Transaction::deferred(connection_);
  if (!tx) return std::unexpected(tx.error());

  // Only this device's own changes; the device id starts at the 22nd
  // character of a revision.
  constexpr std::string_view kOwn = "WHERE substr(i.rev, 22) = ?1 ";
  constexpr std::string_view kOwnAfter = "WHERE substr(i.rev, 22) = ?1 AND i.rev > ?3 ";
  auto items = connection_.prepare(std::string(store::kItemSelect) + std::string(after ? kOwnAfter : kOwn) +
                                   "ORDER BY i.rev LIMIT ?2");
  if (!items) return std::unexpected(items.error());
  constexpr std::string_view kOwnCollections = "WHERE substr(rev, 22) = ?1 ";
  constexpr std::string_view kOwnCollectionsAfter = "WHERE substr(rev, 22) = ?1 AND rev > ?3 ";
  auto collections = connection_.prepare(std::string(store::kCollectionSelect) +
                                         std::string(after ? kOwnCollectionsAfter : kOwnCollections) +
                                         "ORDER BY rev LIMIT ?2");
  if (!collections) return std::unexpected(collections.error());
  for (sql::Statement* stmt : {&*items, &*collections}) {
    if (auto s = stmt->bind(1, rev_clock_.device_id()); !s) return std::unexpected(s.error());
    if (auto s = stmt->bind(2, bound); !s) return std::unexpected(s.error());
    // The third parameter exists only in the texts that contain ?3; binding it without a starting
    // revision would fail.
    if (after) {
      if (auto s = stmt->bind(3, *after); !s) return std::unexpected(s.error());
    }
  }

  // Each query gives its own lowest revisions, up to one more than the limit, so the lowest
  // `limit` of the two together are sure to be in here.
  std::vector<store::Change> merged;
  while (true) {
    auto row = items->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    store::RawRow raw = store::read_row(*items);
    std::string rev = raw.rev;
    merged.push_back({std::move(rev), std::move(raw)});
  }
  while (true) {
    auto row = collections->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto raw = store::read_collection_row(*collections);
    if (!raw) return std::unexpected(raw.error());
    std::string rev = raw->rev;
    merged.push_back({std::move(rev), std::move(*raw)});
  }
  // Byte order, the order of the queries; equal revisions keep items first.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const store::Change& a, const store::Change& b) { return a.rev < b.rev; });

  ChangesPage page;
  const auto kept = static_cast<std::uint64_t>(limit);
  // With a limit of 2 and three merged changes, `next` is the revision at index 1 and the third
  // change is dropped, to be found by the next call. The limit is at least 1, so the index cannot
  // go below zero.
  if (merged.size() > kept) {
    page.next = merged[static_cast<std::size_t>(kept - 1)].rev;
    merged.resize(static_cast<std::size_t>(kept));
  } else {
    // Nothing was cut off, so the caller moves on to the clock's current revision, even when the
    // page is empty.
    auto current = rev_clock_.current_text(connection_);
    if (!current) return std::unexpected(current.error());
    page.next = std::move(*current);
  }

  for (const store::Change& change : merged) {
    if (const auto* collection = std::get_if<store::CollectionRow>(&change.row)) {
      auto snapshot = store::to_collection_snapshot(*collection);
      if (!snapshot) return std::unexpected(snapshot.error());
      page.collections.push_back(std::move(*snapshot));
    } else {
      const auto& item = std::get<store::RawRow>(change.row);
      auto tags = store::sorted_tags(connection_, item.id);
      if (!tags) return std::unexpected(tags.error());
      auto snapshot = store::to_snapshot(item, std::move(*tags));
      if (!snapshot) return std::unexpected(snapshot.error());
      page.items.push_back(std::move(*snapshot));
    }
  }
  // The read transaction is never committed; the guard rolls it back.
  return page;
}

// Applies removals, collections and items from the service as one unit. Each snapshot is checked
// before the transaction opens, so a malformed one is refused before anything is written, and a
// later failure returns without a commit. Removals go first: a collection or item that is removed
// and also sent in the same call is then met as unknown and written afresh.
Result<RemoteChanges> SqliteItemStore::apply_remote_with_removals(const std::vector<ItemSnapshot>& snapshots,
                                                                  const std::vector<CollectionSnapshot>& collections,
                                                                  const std::vector<std::string>& removed) {
  // Parsed revisions stand at the same index as their snapshots, which the loops below depend on.
  std::vector<Rev> collection_revs;
  collection_revs.reserve(collections.size());
  for (const CollectionSnapshot& c : collections) {
    auto rev = store::check_collection_snapshot(c);
    if (!rev) return std::unexpected(rev.error());
    collection_revs.push_back(std::move(*rev));
  }
  std::vector<Rev> item_revs;
  item_revs.reserve(snapshots.size());
  for (const ItemSnapshot& s : snapshots) {
    auto rev = store::check_snapshot(s);
    if (!rev) return std::unexpected(rev.error());
    item_revs.push_back(std::move(*rev));
  }
  // One time serves the whole call, for the clock and for any tags it creates.
  const std::int64_t now = clock_->now_ms();

  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto account = store::bound_user_id(connection_);
  if (!account) return std::unexpected(account.error());
  auto pending = read_pending_cleanup(connection_);
  if (!pending) return std::unexpected(pending.error());

  RemoteChanges changes;
  // The set drops repeated ids, so each collection is removed once.
  const std::set<std::string> removed_ids(removed.begin(), removed.end());
  for (const std::string& id : removed_ids) {
    if (auto s = remove_collection(connection_, *account, id, changes); !s) return std::unexpected(s.error());
  }
  for (std::size_t i = 0; i < collections.size(); ++i) {
    // The clock is given the revision before the merge decides, so it also learns of snapshots
    // that are then ignored.
    if (auto s = rev_clock_.observe(connection_, collection_revs[i], now); !s) return std::unexpected(s.error());
    auto written = store::apply_collection(connection_, collections[i], collection_revs[i]);
    if (!written) return std::unexpected(written.error());
    if (*written) changes.changed_collection_ids.push_back(collections[i].id);
  }
  {
    // Finalised before the commit.
    auto statements = ItemStatements::prepare(connection_);
    if (!statements) return std::unexpected(statements.error());
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      if (auto s = rev_clock_.observe(connection_, item_revs[i], now); !s) return std::unexpected(s.error());
      if (auto s = apply_item(connection_, *statements, *account, snapshots[i], item_revs[i], now, changes); !s) {
        return std::unexpected(s.error());
      }
    }
  }
  // Ids from earlier applies are kept and the new deletions join them. An item deleted with its
  // collection and then sent again as live is in this set too, until write_pending_cleanup drops
  // it.
  pending->insert(changes.deleted_item_ids.begin(), changes.deleted_item_ids.end());
  if (auto s = write_pending_cleanup(connection_, std::move(*pending)); !s) return std::unexpected(s.error());
  // The pending list is committed together with the deletions it records, so neither can be stored
  // without the other.
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return changes;
}

}  // namespace tessaron::items_store_sqlite
