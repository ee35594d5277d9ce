// Text edits, deletion into tombstones, and moves between collections.

#include <algorithm>
#include <set>

#include "predicate.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/edits.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"

namespace tessaron::items_store_sqlite {

namespace {

using store::invalid;

// 512 * 1024 bytes of UTF-8, not characters: text made of three-byte characters reaches the limit
// after 174,762 of them.
constexpr std::size_t kMaxTextBytes = 524'288;
// Counts the entries as sent, so an id listed twice counts twice.
constexpr std::size_t kMaxExcluded = 500;

// Keeps a missing filter apart from a malformed one: the first gives an empty optional, the second
// an error that refuses the request.
std::expected<std::optional<ItemsFilter>, std::string> optional_filter(const json::Value& object) {
  const json::Value* v = json::member(object, "filter").present();
  if (v == nullptr) return std::optional<ItemsFilter>{};
  auto filter = read_items_filter(*v);
  if (!filter) return std::unexpected(filter.error());
  return std::optional<ItemsFilter>{std::move(*filter)};
}

// Tells whether a filter narrows anything. delete_victims ignores one that does not, so an empty
// filter object names no items instead of standing for the whole store. Empty strings and empty
// lists do not count: a range whose since is "" is no criterion.
bool has_criterion(const ItemsFilter& f) {
  const bool range = f.range && ((f.range->since && !f.range->since->empty()) || (f.range->before && !f.range->before->empty()));
  return (f.search && !f.search->empty()) || !f.tags.empty() || !f.sources.empty() || !f.types.empty() || range ||
         f.collection.has_value() || (f.collections && !f.collections->empty());
}

// A chosen item with the collection it was in before any change. The permission checks rely on
// that collection, and move_items reports it as the place the item left.
struct Victim {
  std::string id;
  std::string effective_collection_id;
};

// The live items a delete or move request names.
Result<std::vector<Victim>> delete_victims(sql::Connection& db, const std::vector<std::string>& item_ids,
                                           const std::optional<std::string>& item_id,
                                           const std::optional<ItemsFilter>& filter,
                                           const std::vector<std::string>& excluded) {
  std::vector<std::string> named;
  // The first form that names something wins: the id list, then the single id, then the filter.
  // The others are then ignored, and excluded applies to the filter only. A request that names
  // nothing gives an empty list, not an error.
  if (!item_ids.empty()) {
    std::set<std::string_view> seen;
    for (const std::string& id : item_ids) {
      // Keeps the first of each repeated id in request order, so a, b, a gives a, b. Otherwise an
      // item would be tombstoned and reported twice. The set holds views into item_ids, which
      // outlives it.
      if (seen.insert(id).second) named.push_back(id);
    }
  } else if (item_id && !item_id->empty()) {
    named.push_back(*item_id);
  } else if (filter && has_criterion(*filter)) {
    auto predicate = store::filter_predicate(*filter);
    if (!predicate) return std::unexpected(predicate.error());
    auto stmt = db.prepare("SELECT i.id FROM items i WHERE " + predicate->where());
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = predicate->bind(*stmt); !b) return std::unexpected(b.error());
    const std::set<std::string_view> skip(excluded.begin(), excluded.end());
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      std::string id = stmt->column_text(0);
      if (!skip.contains(id)) named.push_back(std::move(id));
    }
  }
  std::vector<Victim> out;
  for (const std::string& id : named) {
    // Ids sent by the caller may name missing or deleted items; these are skipped without an
    // error. The lookup also supplies the effective collection that the filter query does not
    // select.
    auto row = store::find_live(db, id);
    if (!row) return std::unexpected(row.error());
    if (*row) out.push_back({id, (*row)->effective_collection_id});
  }
  return out;
}

// Empties one item but keeps its row with deleted_at and a new rev. Live items derived from it
// lose their link to it, and their ids are appended to touched. It makes several writes, so the
// caller must hold a transaction around it.
Status tombstone(sql::Connection& db, const RevClock& clock, std::string_view id, std::int64_t now,
                 std::vector<std::string>& touched) {
  auto rev = clock.next_rev(db, now);
  if (!rev) return std::unexpected(rev.error());
  if (auto s = store::run(db, "DELETE FROM item_tags WHERE item_id = ?1", id); !s) return s;
  // The content columns are cleared, while the id, collection_id, source_item_id and updated_at
  // are left as they were.
  if (auto s = store::run(db,
                          "UPDATE items SET deleted_at = ?1, rev = ?2, text = NULL, image = NULL, files_json = NULL, "
                          "content_type = NULL, sub_type = NULL, source_app = NULL, item_source = NULL, "
                          "code_language = NULL, rich_content = NULL WHERE id = ?3",
                          now, *rev, id);
      !s) {
    return s;
  }
  std::vector<std::string> derived;
  {
    // Derived items that are already deleted are skipped. The ids are collected first because the
    // loop below clears source_item_id, which this query selects on.
    auto stmt = db.prepare("SELECT id FROM items WHERE source_item_id = ?1 AND deleted_at IS NULL");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind(1, id); !s) return s;
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      derived.push_back(stmt->column_text(0));
    }
  }
  for (const std::string& child : derived) {
    // A detached item is a changed row too, so it takes a rev of its own and does not share the
    // deleted item's.
    auto child_rev = clock.next_rev(db, now);
    if (!child_rev) return std::unexpected(child_rev.error());
    if (auto s = store::run(db, "UPDATE items SET source_item_id = NULL, rev = ?1 WHERE id = ?2", *child_rev, child); !s) {
      return s;
    }
    touched.push_back(child);
  }
  return {};
}

}  // namespace

// Reads the shape of the request only and stops at the first field of the wrong type. The limit on
// excluded ids and the rules for filters are left to delete_with_changes.
std::expected<DeleteArgs, std::string> read_delete_args(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type_for("request", value, "a delete request object");
  DeleteArgs args;
  auto ids = json::member(value, "itemIds").string_list();
  if (!ids) return std::unexpected(ids.error());
  args.item_ids = std::move(*ids);
  auto excluded = json::member(value, "excludedItemIds").string_list();
  if (!excluded) return std::unexpected(excluded.error());
  args.excluded_item_ids = std::move(*excluded);
  auto item = json::member(value, "itemId").optional_string();
  if (!item) return std::unexpected(item.error());
  args.item_id = std::move(*item);
  auto filter = optional_filter(value);
  if (!filter) return std::unexpected(filter.error());
  args.filter = std::move(*filter);
  return args;
}

// Unlike a delete request, this has no single itemId. A missing collectionId is read as empty text
// and left for move_items to judge.
std::expected<MoveItemsArgs, std::string> read_move_items_args(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type_for("request", value, "a move request object");
  MoveItemsArgs args;
  auto collection = json::member(value, "collectionId").string_or("");
  if (!collection) return std::unexpected(collection.error());
  args.collection_id = std::move(*collection);
  auto ids = json::member(value, "itemIds").string_list();
  if (!ids) return std::unexpected(ids.error());
  args.item_ids = std::move(*ids);
  auto excluded = json::member(value, "excludedItemIds").string_list();
  if (!excluded) return std::unexpected(excluded.error());
  args.excluded_item_ids = std::move(*excluded);
  auto filter = optional_filter(value);
  if (!filter) return std::unexpected(filter.error());
  args.filter = std::move(*filter);
  return args;
}

// collectionId is the collection that the item left, not the target of the move, because
// move_items records the old one.
json::Ordered to_json(const MoveItemsResult& result) {
  json::Ordered moved = json::Ordered::array();
  for (const MovedItem& m : result.moved) {
    json::Ordered entry;
    entry["itemId"] = m.item_id;
    entry["collectionId"] = m.collection_id;
    moved.push_back(std::move(entry));
  }
  json::Ordered out;
  out["moved"] = std::move(moved);
  return out;
}


namespace store {

// Replaces the text of one row and decides its type again. A rich snapshot
// the row keeps is marked as edited: its captured formats no longer hold the
// item's text, so the item is shown and pasted as its new text.
Status set_text(sql::Connection& connection_, const RevClock& rev_clock_, const Classifier* classifier_,
                const RawRow& row, std::string_view text, std::int64_t now) {
  std::optional<std::string> rich_content = row.rich_content;
  if (rich_content) {
    auto rich = rich_content_from_column(*rich_content);
    if (!rich) return std::unexpected(rich.error());
    // Only an object can carry the mark. A snapshot of another kind is written back with its
    // stored text unchanged, and a row without one keeps NULL.
    if (rich->is_object()) {
      (*rich)["textEdited"] = true;
      rich_content = rich_content_column(*rich);
    }
  }
  // Without a classifier the old content_type stays, but sub_type starts empty and is written as
  // NULL, since it described the old text.
  std::optional<std::string> content_type = row.content_type;
  std::optional<std::string> sub_type;
  if (classifier_) {
    // The text is judged together with what else the row holds, so the number of files and the
    // image go to the classifier as well. A files_json that does not parse fails the edit before
    // anything is written.
    std::size_t file_count = 0;
    if (row.files_json) {
      auto files = files_from_column(*row.files_json);
      if (!files) return std::unexpected(files.error());
      file_count = files->size();
    }
    const ClassifyInput input{text, row.image ? std::optional<std::string_view>(*row.image) : std::nullopt, file_count};
    // Cleared before the verdict, so when the classifier gives none both type columns become NULL
    // and the type of the old text does not linger.
    content_type.reset();
    if (auto verdict = classifier_->classify(input)) {
      content_type = std::string(as_str(verdict->type));
      sub_type = verdict->sub_type;
    }
  }
  auto rev = rev_clock_.next_rev(connection_, now);
  if (!rev) return std::unexpected(rev.error());
  // An edit moves updated_at as well as rev, whereas deleting or moving an item changes only rev.
  return store::run(connection_,
                    "UPDATE items SET text = ?1, content_type = ?2, sub_type = ?3, rich_content = ?4, updated_at = ?5, rev = ?6 "
                    "WHERE id = ?7",
                    text, content_type, sub_type, rich_content, now, *rev, row.id);
}

}  // namespace store


namespace {

// The text rules of both text edits, checked before the store is read.
Status check_new_text(std::string_view text) {
  // Only empty text is refused here; a single space passes, as nothing is trimmed. Exactly 524,288
  // bytes are still accepted and one more gives 413.
  if (text.empty()) return invalid("Missing required fields", 400);
  if (text.size() > kMaxTextBytes) return invalid("Text exceeds the UTF-8 byte limit", 413);
  return {};
}

}  // namespace

// Replaces an item's text and returns the item as stored. The read, the permission check and the
// write share one immediate transaction, so the item cannot change collection or be deleted
// between them. An item that is not live is an error here, unlike in update_item.
Result<Item> SqliteItemStore::patch_item(std::string_view item_id, std::string_view text) {
  if (auto s = check_new_text(text); !s) return std::unexpected(s.error());
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto row = store::live_row(connection_, item_id);
  if (!row) return std::unexpected(row.error());
  if (auto s = store::require_item_write(connection_, row->effective_collection_id); !s) return std::unexpected(s.error());
  if (auto s = store::set_text(connection_, rev_clock_, classifier_.get(), *row, text, now); !s) return std::unexpected(s.error());
  // Read again because set_text changes more than the text: type, snapshot, updated_at and rev may
  // all differ from the first row. The tags are read before the commit too, so both belong to the
  // same state.
  auto reread = store::live_row(connection_, item_id);
  if (!reread) return std::unexpected(reread.error());
  auto tags = store::sorted_tags(connection_, item_id);
  if (!tags) return std::unexpected(tags.error());
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return store::to_item(*reread, std::move(*tags));
}

// Makes the same edit as patch_item without returning the item. If no live item has the id,
// nothing is written and the call still succeeds; the text rules apply either way.
Status SqliteItemStore::update_item(std::string_view item_id, std::string_view text) {
  if (auto s = check_new_text(text); !s) return s;
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto row = store::find_live(connection_, item_id);
  if (!row) return std::unexpected(row.error());
  if (*row) {
    if (auto s = store::require_item_write(connection_, (*row)->effective_collection_id); !s) return s;
    if (auto s = store::set_text(connection_, rev_clock_, classifier_.get(), **row, text, now); !s) return s;
  }
  return tx->commit();
}

// Deletes the named items as one unit and reports two lists: the items deleted, and the surviving
// items that changed because they were derived from one of them.
Result<DeleteResult> SqliteItemStore::delete_with_changes(const DeleteArgs& args) {
  if (args.filter) {
    if (auto s = validate::check_filter(*args.filter); !s) return std::unexpected(s.error());
  }
  if (args.excluded_item_ids.size() > kMaxExcluded) return invalid("Too many excluded copy IDs", 413);
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  auto victims = delete_victims(connection_, args.item_ids, args.item_id, args.filter, args.excluded_item_ids);
  if (!victims) return std::unexpected(victims.error());
  // Every item is checked before the first is changed, so one item in a collection that may not be
  // written refuses the whole request.
  for (const Victim& v : *victims) {
    if (auto s = store::require_item_write(connection_, v.effective_collection_id); !s) return std::unexpected(s.error());
  }
  DeleteResult result;
  for (const Victim& v : *victims) {
    if (auto s = tombstone(connection_, rev_clock_, v.id, now, result.touched); !s) return std::unexpected(s.error());
    result.deleted.push_back(v.id);
  }
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  const std::set<std::string_view> deleted(result.deleted.begin(), result.deleted.end());
  // An item can be detached first and deleted later in the same request. If B derives from A and
  // both are deleted in that order, B enters touched with A and deleted on its own turn; it is
  // taken out here so that it is reported once, as deleted.
  std::erase_if(result.touched, [&](const std::string& id) { return deleted.contains(id); });
  return result;
}

// Moves items into a collection in one transaction. The two ends have different rules: an owner or
// editor may add to the target, but only the owner may take items out of a collection.
Result<MoveItemsResult> SqliteItemStore::move_items(const MoveItemsArgs& args) {
  const std::string& target = args.collection_id;
  const bool to_default = target == kDefaultCollectionId;
  if (!to_default && !validate::is_item_id(target)) return invalid("Invalid collection", 400);
  if (args.filter) {
    if (auto s = validate::check_filter(*args.filter); !s) return std::unexpected(s.error());
  }
  if (args.excluded_item_ids.size() > kMaxExcluded) return invalid("Too many excluded copy IDs", 413);
  const std::int64_t now = clock_->now_ms();
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  // The default collection is not looked up, since belonging to it is stored as NULL and not as a
  // reference to a row.
  if (!to_default) {
    auto row = store::find_collection(connection_, target);
    if (!row) return std::unexpected(row.error());
    if (!*row || (*row)->deleted_at) return invalid("Collection not found", 404);
    if ((*row)->role != "owner" && (*row)->role != "editor") return invalid("Collection is read-only", 403);
  }
  auto victims = delete_victims(connection_, args.item_ids, std::nullopt, args.filter, args.excluded_item_ids);
  if (!victims) return std::unexpected(victims.error());
  MoveItemsResult result;
  const std::optional<std::string> stored_target = to_default ? std::nullopt : std::optional<std::string>(target);
  for (const Victim& v : *victims) {
    // An item already in the target takes no new rev and is left out of the result, so moving the
    // same items twice reports nothing the second time.
    if (v.effective_collection_id == target) continue;
    if (v.effective_collection_id != kDefaultCollectionId) {
      auto row = store::find_collection(connection_, v.effective_collection_id);
      if (!row) return std::unexpected(row.error());
      if (!*row || (*row)->deleted_at) return invalid("Collection not found", 404);
      // This check runs inside the loop, after earlier items may have been updated. Returning here
      // never reaches the commit, so those updates are not kept.
      if ((*row)->role != "owner") {
        return invalid("Only the collection owner can move a shared copy; copy it out instead", 403);
      }
    }
    auto rev = rev_clock_.next_rev(connection_, now);
    if (!rev) return std::unexpected(rev.error());
    if (auto s = store::run(connection_, "UPDATE items SET collection_id = ?1, rev = ?2 WHERE id = ?3", stored_target,
                            *rev, v.id);
        !s) {
      return std::unexpected(s.error());
    }
    // Records the collection the item was in before the UPDATE. For the default collection that is
    // its id, although the column held NULL.
    result.moved.push_back({v.id, v.effective_collection_id});
  }
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return result;
}

}  // namespace tessaron::items_store_sqlite
