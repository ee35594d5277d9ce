// Item rows: creation, reading, the write check, revision stamps and the
// arrival counter.

#include <fmt/format.h>

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"

namespace tessaron::items_store_sqlite {

namespace store {

// Turns item rows into Item values and new items into rows, with the checks that guard both. A
// read goes from live_row through find_live and read_row to the raw columns, and to_item then
// parses those into an Item. create_item settles all it can from the input alone, then opens one
// transaction in which it checks the source copy, frees a deleted ID, draws a revision and an
// arrival number and inserts the row. Failures travel back as StoreError values, so each step
// tests its result before the next one runs.
std::unexpected<StoreError> invalid(std::string_view message, std::uint16_t status) {
  return std::unexpected(StoreError::invalid_input(std::string(message), status));
}

// Reads by position, so the numbers must follow the order of kItemColumns, and the statement must
// already stand on a row. Columns from 22 on are ignored, which lets a page query append its tags
// column after these.
RawRow read_row(const sql::Statement& s) {
  RawRow r;
  r.id = s.column_text(0);
  r.source = s.column_text(1);
  r.text = s.column_optional_text(2);
  r.image = s.column_optional_text(3);
  r.files_json = s.column_optional_text(4);
  r.content_type = s.column_optional_text(5);
  r.sub_type = s.column_optional_text(6);
  r.created_at = s.column_int(7);
  r.updated_at = s.column_int(8);
  r.rev = s.column_text(9);
  r.deleted_at = s.column_optional_int(10);
  r.derivation_kind = s.column_optional_text(11);
  r.source_item_id = s.column_optional_text(12);
  r.source_language = s.column_optional_text(13);
  r.target_language = s.column_optional_text(14);
  r.source_app = s.column_optional_text(15);
  r.item_source = s.column_optional_text(16);
  r.code_language = s.column_optional_text(17);
  r.rich_content = s.column_optional_text(18);
  // Columns 19 and 20 can differ: an item stored under "c1" reads as "default" here once c1 is
  // marked deleted, while collection_id still says "c1". A stored ID with no collection row at all
  // stays as it is, since the join then yields no deletion time.
  r.effective_collection_id = s.column_text(19);
  r.collection_id = s.column_optional_text(20);
  r.contributor_email = s.column_optional_text(21);
  return r;
}

// An empty optional means that the row is missing or marked deleted; the error side is kept for
// database failures. Callers choose what absence means to them.
Result<std::optional<RawRow>> find_live(sql::Connection& db, std::string_view id) {
  auto stmt = db.prepare(std::string(kItemSelect) + "WHERE i.id = ? AND i.deleted_at IS NULL");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, id); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<RawRow>{};
  return std::optional<RawRow>{read_row(*stmt)};
}

Result<RawRow> live_row(sql::Connection& db, std::string_view id) {
  // A malformed ID is refused with 400 before any query runs. A missing copy and a deleted one
  // both give 404, so a caller can't tell them apart.
  if (!validate::is_item_id(id)) return invalid("Invalid copy ID", 400);
  auto row = find_live(db, id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return invalid("Copy not found", 404);
  return std::move(**row);
}

Result<std::optional<ItemSource>> item_source_of(const std::optional<std::string>& text) {
  if (!text) return std::optional<ItemSource>{};
  auto source = ItemSource::read_text(*text);
  if (!source) return std::unexpected(StoreError::json(source.error()));
  // Text that doesn't parse is a JSON error, while text that parses but breaks the rules is
  // reported as corrupt data. The item gets the value validate() returns, not the one first
  // parsed.
  auto valid = source->validate();
  if (!valid) return std::unexpected(StoreError::corrupt(std::string(snapshot::kInvalidItemSource)));
  return std::optional<ItemSource>{std::move(*valid)};
}

// One unreadable column fails the whole item; nothing is returned half filled. The revision,
// deletion time, code language and stored collection ID of the row are not passed on.
Result<Item> to_item(RawRow row, std::vector<std::string> tags) {
  Item item;
  if (row.content_type) {
    auto type = parse_item_type(*row.content_type);
    if (!type) return std::unexpected(StoreError::corrupt(fmt::format("unknown content type {}", *row.content_type)));
    item.content_type = *type;
  }
  if (row.files_json) {
    auto files = files_from_column(*row.files_json);
    if (!files) return std::unexpected(files.error());
    item.files = std::move(*files);
  }
  if (row.source_app) {
    auto app = source_app_from_column(*row.source_app);
    if (!app) return std::unexpected(app.error());
    item.source_app = std::move(*app);
  }
  auto source = item_source_of(row.item_source);
  if (!source) return std::unexpected(source.error());
  item.item_source = std::move(*source);
  item.created_at = row.created_at;
  item.updated_at = row.updated_at;
  if (row.rich_content) {
    auto rich = rich_content_from_column(*row.rich_content);
    if (!rich) return std::unexpected(rich.error());
    item.rich_content = std::move(*rich);
  }
  item.id = std::move(row.id);
  item.source = std::move(row.source);
  item.text = std::move(row.text);
  item.image = std::move(row.image);
  item.derivation_kind = std::move(row.derivation_kind);
  item.source_item_id = std::move(row.source_item_id);
  item.source_language = std::move(row.source_language);
  item.target_language = std::move(row.target_language);
  item.sub_type = std::move(row.sub_type);
  item.contributor_email = std::move(row.contributor_email);
  // The effective ID, so an item of a removed collection shows up under the default one.
  item.collection_id = std::move(row.effective_collection_id);
  item.tags = std::move(tags);
  return item;
}

Status require_item_write(sql::Connection& db, std::string_view effective_collection_id) {
  // The default collection needs no row and no role: it is writable without a lookup.
  if (effective_collection_id == kDefaultCollectionId) return {};
  auto row = find_collection(db, effective_collection_id);
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->deleted_at) return invalid("Collection not found", 404);
  // Only these two role texts allow writing; any other value, an empty one included, ends in 403.
  if ((*row)->role == "owner" || (*row)->role == "editor") return {};
  return invalid("Collection is read-only", 403);
}

// Changes the revision alone. updated_at stays, so the item keeps its place in the list order,
// which sorts by updated_at and then ID.
Status bump(sql::Connection& db, const RevClock& clock, std::string_view item_id, std::int64_t now) {
  auto rev = clock.next_rev(db, now);
  if (!rev) return std::unexpected(rev.error());
  return run(db, "UPDATE items SET rev = ? WHERE id = ?", *rev, item_id);
}

Result<std::uint64_t> next_arrival(sql::Connection& db) {
  // The step and the read of the new value in one statement.
  auto seq = db.query_int("UPDATE arrival_clock SET seq = seq + 1 WHERE id = 1 RETURNING seq");
  if (!seq) return std::unexpected(seq.error());
  // A negative counter becomes 0, because a plain cast would wrap: -1 would turn into
  // 18446744073709551615.
  return *seq < 0 ? 0U : static_cast<std::uint64_t>(*seq);
}

// A kind requires a source ID, but a source ID may come without a kind. Only the form of the ID is
// tested here; create_item looks up the source itself inside its transaction.
Status check_derivation(const std::optional<std::string>& kind, const std::optional<std::string>& source_item_id) {
  if (kind) {
    if (*kind != "rephrased" && *kind != "ocr_extracted" && *kind != "translated_text" && *kind != "image_description") {
      return invalid("Unknown derivation kind", 400);
    }
    if (!source_item_id) return invalid("A generated copy needs its source copy", 400);
  }
  if (source_item_id && !validate::is_item_id(*source_item_id)) return invalid("Invalid source copy ID", 400);
  return {};
}

}  // namespace store

namespace {

// Counted in bytes, not characters: 524,288 ASCII characters fit, but only 262,144 characters of
// two bytes each.
inline constexpr std::size_t kMaxTextBytes = 524'288;

// Makes an empty string or list the same as an absent one, so that it is stored as NULL and
// doesn't count as content.
template <class T>
std::optional<T> non_empty(std::optional<T> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

Result<Item> SqliteItemStore::create_item(NewItem input) {
  using store::invalid;
  if (!validate::is_item_id(input.id)) return invalid("A valid copy ID is required", 400);
  if (input.source.empty()) return invalid("An item source is required", 400);
  std::optional<std::string> text = non_empty(std::move(input.text));
  if (text && text->size() > kMaxTextBytes) return invalid("Text exceeds the UTF-8 byte limit", 413);
  if (input.source != "clipboard" && input.source != "manual" && input.source != "mcp") {
    return invalid("Unsupported item source", 400);
  }
  std::optional<ItemType> type;
  if (input.content_type) {
    type = parse_item_type(*input.content_type);
    if (!type) return invalid("Invalid content type", 400);
  }
  std::optional<std::string> image = non_empty(std::move(input.image));
  std::optional<std::vector<ItemFile>> files = non_empty(std::move(input.files));
  std::optional<json::Value> rich = std::move(input.rich_content);
  // A JSON null counts as no rich content, so an input with nothing else is refused below.
  if (rich && rich->is_null()) rich.reset();
  if (rich) {
    if (auto s = validate::check_rich_content(*rich); !s) return std::unexpected(s.error());
  }
  if (!text && !image && !files && !rich) return invalid("A copy needs text, an image, files, or rich content", 400);
  auto app = validate::check_source_app(input.source_app);
  if (!app) return std::unexpected(app.error());
  auto source = validate::check_item_source(input.item_source);
  if (!source) return std::unexpected(source.error());
  if (auto s = validate::check_rich_copy_conflict(rich, image, files); !s) return std::unexpected(s.error());
  if (auto s = store::check_derivation(input.derivation_kind, input.source_item_id); !s) return std::unexpected(s.error());

  std::optional<std::string> sub_type = std::move(input.sub_type);
  // A subtype without a type is refused. With neither, the classifier may supply both; without a
  // classifier or a verdict the type stays NULL.
  if (!type) {
    if (sub_type) return invalid("Invalid item subtype", 400);
    if (classifier_) {
      const ClassifyInput classify_input{text, image, files ? files->size() : 0};
      if (auto verdict = classifier_->classify(classify_input)) {
        type = verdict->type;
        sub_type = verdict->sub_type;
      }
    }
  }
  // Placed after classification so that a pair from the classifier passes the same check as one
  // from the caller.
  if (auto s = validate::check_item_subtype(type, sub_type); !s) return std::unexpected(s.error());

  const std::optional<std::string> files_text = files ? std::optional(files_column(*files)) : std::nullopt;
  const std::optional<std::string> app_text = *app ? std::optional(source_app_column(**app)) : std::nullopt;
  const std::optional<std::string> source_text = *source ? std::optional((*source)->to_json_text()) : std::nullopt;
  const std::optional<std::string> rich_text = rich ? std::optional(rich_content_column(*rich)) : std::nullopt;
  // Read once, so the creation time, update time, revision and returned item share the same
  // instant.
  const std::int64_t now = clock_->now_ms();

  // Immediate takes the write lock at the start, so what the two lookups below find still holds at
  // the insert. Validation, classification and serialization are done before it to keep the lock
  // short.
  auto tx = sql::Transaction::immediate(connection_);
  if (!tx) return std::unexpected(tx.error());
  // The source must be live at this moment. An item can't name itself: with its own ID as source
  // it gets 404 here if absent or deleted, and 409 below if live.
  if (input.source_item_id) {
    auto origin = store::find_live(connection_, *input.source_item_id);
    if (!origin) return std::unexpected(origin.error());
    if (!*origin) return invalid("Copy not found", 404);
  }
  {
    auto existing = connection_.prepare("SELECT deleted_at FROM items WHERE id = ?");
    if (!existing) return std::unexpected(existing.error());
    if (auto s = existing->bind(1, input.id); !s) return std::unexpected(s.error());
    auto row = existing->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      // A NULL deletion time means a live copy holds the ID. A deleted row is removed instead, so
      // the ID can be used again and no old column value carries over.
      if (existing->is_null(0)) return invalid("Copy already exists", 409);
      if (auto s = store::run(connection_, "DELETE FROM items WHERE id = ?", input.id); !s) {
        return std::unexpected(s.error());
      }
    }
  }
  // Both counters are drawn inside the transaction, so they are committed together with the row
  // that uses them.
  auto rev = rev_clock_.next_rev(connection_, now);
  if (!rev) return std::unexpected(rev.error());
  auto arrival = store::next_arrival(connection_);
  if (!arrival) return std::unexpected(arrival.error());
  const std::optional<std::string> type_text = type ? std::optional<std::string>(as_str(*type)) : std::nullopt;
  // The values follow the column list except for deleted_at, which is a literal NULL: 19 columns,
  // 18 bound values. Columns left out, such as collection_id, take their schema defaults.
  auto inserted = store::run(
      connection_,
      "INSERT INTO items (id, source, text, image, files_json, content_type, sub_type, created_at, updated_at, rev, "
      "deleted_at, derivation_kind, source_item_id, source_language, target_language, source_app, item_source, "
      "rich_content, arrival_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?)",
      input.id, input.source, text, image, files_text, type_text, sub_type, now, now, *rev, input.derivation_kind,
      input.source_item_id, input.source_language, input.target_language, app_text, source_text, rich_text,
      static_cast<std::int64_t>(*arrival));
  if (!inserted) return std::unexpected(inserted.error());
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());

  // Built from the values just stored, without reading the row back. They are moved only now
  // because the insert needed them.
  Item item;
  item.id = std::move(input.id);
  item.source = std::move(input.source);
  item.text = std::move(text);
  item.image = std::move(image);
  item.created_at = now;
  item.updated_at = now;
  item.derivation_kind = std::move(input.derivation_kind);
  item.source_item_id = std::move(input.source_item_id);
  item.source_language = std::move(input.source_language);
  item.target_language = std::move(input.target_language);
  item.content_type = type;
  item.sub_type = std::move(sub_type);
  item.source_app = std::move(*app);
  item.item_source = std::move(*source);
  item.files = std::move(files);
  item.rich_content = std::move(rich);
  return item;
}

Result<Item> SqliteItemStore::get_item(std::string_view id) {
  // Keeps the row and its tags from one state of the database, even if another connection writes
  // between the two reads.
  const sql::ReadSnapshot snapshot(connection_);
  auto row = store::live_row(connection_, id);
  if (!row) return std::unexpected(row.error());
  auto tags = store::sorted_tags(connection_, id);
  if (!tags) return std::unexpected(tags.error());
  return store::to_item(*row, std::move(*tags));
}

}  // namespace tessaron::items_store_sqlite
