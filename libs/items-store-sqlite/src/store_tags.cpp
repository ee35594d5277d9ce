// Tags: free-form names attached to items. Names are used exactly as given
// and ordered byte by byte.

#include <algorithm>
#include <charconv>

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"

namespace tessaron::items_store_sqlite {

namespace store {

// Steps the statement to its end and gathers the first column of each row in query order.
// Parameters must already be bound. No rows gives an empty list.
Result<std::vector<std::string>> texts(sql::Statement& stmt) {
  std::vector<std::string> out;
  while (true) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    out.push_back(stmt.column_text(0));
  }
}

// For statements without parameters, since there is no chance to bind any.
Result<std::vector<std::string>> texts(sql::Connection& db, std::string_view statement) {
  auto stmt = db.prepare(statement);
  if (!stmt) return std::unexpected(stmt.error());
  return texts(*stmt);
}

Result<std::vector<std::string>> sorted_tags(sql::Connection& db, std::string_view item_id) {
  auto stmt = db.prepare("SELECT tag FROM item_tags WHERE item_id = ? ORDER BY tag");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, item_id); !s) return std::unexpected(s.error());
  return texts(*stmt);
}

// Reads an item's tags from a single column, where each name is preceded by its length in bytes
// and a colon, with nothing between entries. "3:abc1:x" gives "abc" and "x". The length makes any
// name readable, even one with a colon in it: "3:a:b" is the single tag "a:b". A null column or
// empty text means no tags.
Result<std::vector<std::string>> tags_from_column(const sql::Statement& stmt, int column) {
  std::vector<std::string> out;
  if (stmt.is_null(column)) return out;
  const std::string listed = stmt.column_text(column);
  const std::string_view rest = listed;
  for (std::size_t pos = 0; pos < rest.size();) {
    const std::size_t colon = rest.find(':', pos);
    std::size_t size = 0;
    // Without a colon the range is empty, so the parse fails and the text is reported as corrupt.
    const auto [end, ec] = std::from_chars(rest.data() + pos, rest.data() + (colon == std::string_view::npos ? pos : colon), size);
    // The digits must reach exactly to the colon, which rejects "3x:abc". The length must also fit
    // in what is left: in "5:abc" only 3 bytes follow the colon. That subtraction cannot wrap
    // because the colon lies inside the text.
    if (colon == std::string_view::npos || ec != std::errc{} || end != rest.data() + colon || colon == pos ||
        size > rest.size() - colon - 1) {
      return std::unexpected(StoreError::corrupt("unreadable list of an item's tags"));
    }
    out.emplace_back(rest.substr(colon + 1, size));
    // Moves to the next length. In "3:abc1:x" the first colon is at 1, so the next entry starts at
    // 1 + 1 + 3 = 5.
    pos = colon + 1 + size;
  }
  // Name order, byte by byte, whatever order the links came in.
  std::sort(out.begin(), out.end());
  return out;
}

// Gives the ids of deleted items too; writable_tagged_items sorts those out.
Result<std::vector<std::string>> tagged_item_ids(sql::Connection& db, std::string_view tag) {
  auto stmt = db.prepare("SELECT item_id FROM item_tags WHERE tag = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, tag); !s) return std::unexpected(s.error());
  return texts(*stmt);
}

}  // namespace store

namespace {

using store::invalid;

// Two optionals keep two cases apart: the outer one is empty when the tag does not exist, the
// inner one when it exists with a null creation time. Callers test the outer one for existence.
Result<std::optional<std::optional<std::int64_t>>> tag_created_at(sql::Connection& db, std::string_view name) {
  auto stmt = db.prepare("SELECT created_at FROM tags WHERE name = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, name); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::optional<std::int64_t>>{};
  return std::optional<std::optional<std::int64_t>>{stmt->column_optional_int(0)};
}

// The live item of `id` that may be changed, or the first failure.
Result<store::RawRow> writable_item(sql::Connection& db, std::string_view id) {
  auto row = store::live_row(db, id);
  if (!row) return row;
  // Permission is judged by the effective collection, which can differ from the membership stored
  // in the row.
  if (auto s = store::require_item_write(db, row->effective_collection_id); !s) return std::unexpected(s.error());
  return row;
}

// Returns false both for an item that is not a tombstone and for a failed query. Only `status`
// tells them apart, so the caller must look at it after a false. It is left alone on success.
bool is_tombstone(sql::Connection& db, std::string_view id, Status& status) {
  auto stmt = db.prepare("SELECT 1 FROM items WHERE id = ? AND deleted_at IS NOT NULL");
  if (!stmt) {
    status = std::unexpected(stmt.error());
    return false;
  }
  if (auto s = stmt->bind(1, id); !s) {
    status = s;
    return false;
  }
  auto row = stmt->step();
  if (!row) {
    status = std::unexpected(row.error());
    return false;
  }
  return *row;
}

// Every live item linked to `tag`, checked writable before anything is
// written. Links of tombstoned items (which remote changes can leave behind)
// are not checked or stamped: they go with the tag, and a deleted item must
// never make a tag impossible to rename or delete.
Result<std::vector<std::string>> writable_tagged_items(sql::Connection& db, std::string_view tag) {
  auto ids = store::tagged_item_ids(db, tag);
  if (!ids) return ids;
  std::vector<std::string> live;
  for (const std::string& id : *ids) {
    // A new status for each id starts out as success, so an error seen below belongs to this
    // lookup.
    Status status;
    if (is_tombstone(db, id, status)) continue;
    if (!status) return std::unexpected(status.error());
    // A single item that may not be changed fails the whole call, and with it the rename or the
    // deletion.
    if (auto row = writable_item(db, id); !row) return std::unexpected(row.error());
    live.push_back(id);
  }
  return live;
}

}  // namespace

Result<std::vector<std::string>> SqliteItemStore::list_tags() {
  return store::texts(connection_, "SELECT name FROM tags ORDER BY name");
}

// The item is looked up first, so an id without a live row gives an error and not an empty list.
Result<std::vector<std::string>> SqliteItemStore::item_tags(std::string_view item_id) {
  auto row = store::live_row(connection_, item_id);
  if (!row) return std::unexpected(row.error());
  return store::sorted_tags(connection_, item_id);
}

Status SqliteItemStore::create_tag(std::string_view name) {
  if (name.empty()) return invalid("A tag needs a name", 400);
  auto existing = tag_created_at(connection_, name);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return invalid("Tag already exists", 409);
  return store::run(connection_, "INSERT INTO tags (name, created_at) VALUES (?, ?)", name, clock_->now_ms());
}

// Links a tag to an item and creates the tag if needed. The item is checked before the name, so an
// unwritable item is reported even when the name is empty as well. Every early return leaves the
// transaction uncommitted.
Status SqliteItemStore::attach_tag(std::string_view item_id, std::string_view name) {
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  if (auto row = writable_item(connection_, item_id); !row) return std::unexpected(row.error());
  if (name.empty()) return invalid("A tag needs a name", 400);
  if (auto s = store::run(connection_, "INSERT INTO tags (name, created_at) VALUES (?, ?) ON CONFLICT(name) DO NOTHING",
                          name, now);
      !s) {
    return s;
  }
  if (auto s = store::run(connection_, "INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?, ?)", item_id, name); !s) {
    return s;
  }
  // The count is 1 only when a link was really added. Attaching a tag the item already has gives
  // it no new revision, and so nothing to sync.
  if (connection_.changes() == 1) {
    if (auto s = store::bump(connection_, rev_clock_, item_id, now); !s) return s;
  }
  return tx->commit();
}

// Removes the link only; the tag itself stays in the list even when no item uses it any longer.
Status SqliteItemStore::detach_tag(std::string_view item_id, std::string_view name) {
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  if (auto row = writable_item(connection_, item_id); !row) return std::unexpected(row.error());
  if (auto s = store::run(connection_, "DELETE FROM item_tags WHERE item_id = ? AND tag = ?", item_id, name); !s) return s;
  if (connection_.changes() == 1) {
    if (auto s = store::bump(connection_, rev_clock_, item_id, now); !s) return s;
  }
  return tx->commit();
}

// Creates the new tag, moves the links of the live items over and then deletes the old tag. All
// checks come before the first write. Renaming a tag to its own name finds that name taken and
// gives a 409, so two tags are never merged by a rename.
Status SqliteItemStore::rename_tag(std::string_view from, std::string_view to) {
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto created = tag_created_at(connection_, from);
  if (!created) return std::unexpected(created.error());
  if (!*created) return invalid("Tag not found", 404);
  if (to.empty()) return invalid("A tag needs a name", 400);
  auto taken = tag_created_at(connection_, to);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return invalid("Tag already exists", 409);
  auto items = writable_tagged_items(connection_, from);
  if (!items) return std::unexpected(items.error());
  // The new tag takes over the old creation time, null included. The first * opens the result and
  // the second the outer optional, which was checked above.
  if (auto s = store::run(connection_, "INSERT INTO tags (name, created_at) VALUES (?, ?)", to, **created); !s) return s;
  for (const std::string& id : *items) {
    if (auto s = store::run(connection_, "DELETE FROM item_tags WHERE item_id = ? AND tag = ?", id, from); !s) return s;
    if (auto s = store::run(connection_, "INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?, ?)", id, to); !s) {
      return s;
    }
    // Each moved item gets its own new revision, because tags travel inside the item's snapshot.
    if (auto s = store::bump(connection_, rev_clock_, id, now); !s) return s;
  }
  if (auto s = store::run(connection_, "DELETE FROM tags WHERE name = ?", from); !s) return s;
  return tx->commit();
}

// Deletes a tag for all items, or for none if one of the live ones may not be changed.
Status SqliteItemStore::delete_tag(std::string_view name) {
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto created = tag_created_at(connection_, name);
  if (!created) return std::unexpected(created.error());
  if (!*created) return invalid("Tag not found", 404);
  auto items = writable_tagged_items(connection_, name);
  if (!items) return std::unexpected(items.error());
  // The items are stamped so that the loss of the tag is seen as a change to each of them.
  for (const std::string& id : *items) {
    if (auto s = store::bump(connection_, rev_clock_, id, now); !s) return s;
  }
  if (auto s = store::run(connection_, "DELETE FROM tags WHERE name = ?", name); !s) return s;
  return tx->commit();
}

}  // namespace tessaron::items_store_sqlite
