// The item commands: their argument readers and their handlers, each a
// store call through the items service.
#include "tessaron/items_service/commands.hpp"

#include <fmt/format.h>

#include "tessaron/items-store-sqlite/edits.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/filter_options.hpp"
#include "tessaron/items-store-sqlite/mcp_settings.hpp"
#include "tessaron/items-store-sqlite/page.hpp"
#include "tessaron/items-store-sqlite/snapshot.hpp"
#include "tessaron/platform/log.hpp"

namespace isq = tessaron::items_store_sqlite;

// Command arguments read with the item store's own readers; a refusal is the
// dispatcher's argument error carrying the reader's complaint.
namespace tessaron::app::args {

// Each specialisation ties an argument type to the function that reads it, so a handler can write
// ctx.arg<T>(name) and get a finished value. They must stand above the handlers: an explicit
// specialisation has to be declared before the first use that would instantiate the template for
// that type.
template <>
struct ArgDecoder<isq::PageRequest> : DecodeWith<isq::read_page_request> {};
template <>
struct ArgDecoder<isq::ItemsFilter> : DecodeWith<isq::read_items_filter> {};
template <>
struct ArgDecoder<isq::FilterOptionsRequest> : DecodeWith<isq::read_filter_options_request> {};
template <>
struct ArgDecoder<isq::DeleteArgs> : DecodeWith<isq::read_delete_args> {};
template <>
struct ArgDecoder<isq::MoveItemsArgs> : DecodeWith<isq::read_move_items_args> {};
template <>
struct ArgDecoder<isq::CollectionSettings> : DecodeWith<isq::read_collection_settings> {};
template <>
struct ArgDecoder<isq::ItemSnapshot> : DecodeWith<isq::read_item_snapshot> {};
template <>
struct ArgDecoder<isq::CollectionSnapshot> : DecodeWith<isq::read_collection_snapshot> {};
template <>
struct ArgDecoder<isq::RejectedSyncInput> : DecodeWith<isq::read_rejected_sync_input> {};
// The last two readers belong to this service rather than the item store. Their bodies stand
// further down; naming them as template arguments here needs just their declarations from the
// header.
template <>
struct ArgDecoder<items_service::CreateItem> : DecodeWith<items_service::read_create_item> {};
template <>
struct ArgDecoder<items_service::CreateCollectionRequest> : DecodeWith<items_service::read_create_collection_request> {};

}  // namespace tessaron::app::args

namespace tessaron::items_service {

namespace {

using app::CommandContext;
using app::CommandResult;
using app::OutJson;
using Json = nlohmann::json;

// Wraps a text as a failure without fixing the success type, so the same call can be returned from
// a function answering any std::expected whose error is a string.
std::unexpected<std::string> complaint(std::string text) { return std::unexpected(std::move(text)); }

// Reads the fields of a record given as an object (by key) or as an array
// (by position), with the JSON member rules: optional values may be null or
// missing, required ones must be there.
class Fields {
 public:
  // The order of the keys is part of the format: an index passed to the accessors below picks a
  // key in the object form and a slot in the array form. Inserting or reordering a key therefore
  // shifts the array layout and the indexes used by the callers.
  Fields(const Json& value, std::vector<std::string_view> keys, std::string_view record)
      : value_(value), keys_(std::move(keys)), record_(record) {}

  // Has to pass before any field is read. An array must match the key list exactly, so an optional
  // field still needs its slot, filled with null. With the 14 keys of CreateItem, 13 elements give
  // "invalid length 13, expected struct CreateItem with 14 elements", and 15 give the other
  // complaint. An object passes here whatever keys it has; a missing required one is found when
  // that field is read.
  std::expected<void, std::string> shape() const {
    if (value_.is_object()) return {};
    if (value_.is_array()) {
      if (value_.size() < keys_.size()) {
        return complaint(fmt::format("invalid length {}, expected struct {} with {} elements", value_.size(), record_,
                                     keys_.size()));
      }
      if (value_.size() > keys_.size()) return complaint("invalid length, expected fewer elements in array");
      return {};
    }
    return json::invalid_type(value_, fmt::format("struct {}", record_));
  }

  // Both forms end in the same Member, a value paired with its key name, so the accessors below
  // need not know which form came in. The array branch indexes without a bounds check and relies
  // on shape() having matched the length to the keys.
  json::Member member(std::size_t index) const {
    if (value_.is_array()) return {&value_[index], keys_[index]};
    return json::member(value_, keys_[index]);
  }

  std::expected<std::string, std::string> required_text(std::size_t index) const {
    return member(index).required_string();
  }

  std::expected<std::optional<std::string>, std::string> optional_text(std::size_t index) const {
    return member(index).optional_string("a string");
  }

  // Hands back a copy of the raw JSON for fields with a reader of their own, or nothing when the
  // member is not present. The caller then skips the nested reader and leaves its target field at
  // its default.
  std::optional<Json> optional_value(std::size_t index) const {
    if (const Json* v = member(index).present()) return *v;
    return std::nullopt;
  }

 private:
  // A reference, not a copy: the JSON passed in must outlive this object. The readers below keep
  // Fields as a local beside their own parameter, which satisfies that.
  const Json& value_;
  std::vector<std::string_view> keys_;
  std::string_view record_;
};

// Every handler below shares one shape: decode, run the store closure
// through the gateway, reply or reject.
template <class T, class Write>
CommandResult answer(std::expected<T, ItemsError> result, Write&& write) {
  // The status is optional and converted explicitly, so an error without one stays without one
  // instead of turning into a number such as 0.
  if (!result) {
    return std::unexpected(app::items_error(result.error().status ? std::optional<int>(*result.error().status)
                                                                   : std::nullopt,
                                             result.error().message));
  }
  // The value is passed to the writer as an rvalue. A writer taking T&& can move the texts out of
  // it, as item_json does, while one taking const T& works unchanged.
  return app::Reply(OutJson(write(std::move(*result))));
}

// The same error mapping as answer(), for handlers that refuse before the store is reached or
// build their success reply in another form.
CommandResult reject(const ItemsError& error) {
  return std::unexpected(
      app::items_error(error.status ? std::optional<int>(*error.status) : std::nullopt, error.message));
}

// Stands in for void as the value of a store call. The result travels as a pair of value and
// changes, and a pair cannot hold void.
struct Nothing {};

// The writer to pair with Nothing: a command without a value replies with JSON null.
OutJson nothing(const Nothing&) { return nullptr; }

// The shared_ptr from get() is gone when this returns, so the reference stays valid because the
// managed state holds its own share of the object. Lookup happens on each call, which lets
// handlers be registered before the store has been opened.
LocalItems& items_of(CommandContext& ctx) { return *ctx.app->state().get<LocalItems>(); }

// A store call answering T, with the notices made from its value.
template <class T>
std::expected<T, ItemsError> call(CommandContext& ctx, std::function<isq::Result<T>(SqliteItemStore&)> op,
                                  std::function<Changes(const T&)> notices = {}) {
  // The operation runs first and the notices are made from its result, so they can use values the
  // store decided. Both functions are moved into the closure, which then owns what it needs and
  // refers to nothing in this frame.
  return run<T>(items_of(ctx), *ctx.app, [op = std::move(op), notices = std::move(notices)](SqliteItemStore& store) {
    return with_changes<T>(op(store), notices);
  });
}

// A read answering T on a reader of the kind's share, announcing nothing.
template <class T>
std::expected<T, ItemsError> call_read(CommandContext& ctx, Readers::Kind kind,
                                       std::function<isq::Result<T>(SqliteItemStore&)> op,
                                       RunningTotals::Flag abandon = {}) {
  // Differs from call() in going through read, with a reader kind, and in passing an empty notice
  // function. The abandon flag is handed on for reads that may be given up; by default it is an
  // empty one.
  return read<T>(
      items_of(ctx), *ctx.app, kind, [op = std::move(op)](SqliteItemStore& store) { return with_changes<T>(op(store), {}); },
      std::move(abandon));
}

// The handlers below use Short for the page, single items, the earliest time, the arrival mark and
// the tag and collection lists. Long is used for totals, filter options and counts of hidden
// arrivals, so those draw on a different share of readers.
constexpr Readers::Kind kShort = Readers::Kind::Short;
constexpr Readers::Kind kLong = Readers::Kind::Long;

// A store call answering nothing.
std::expected<Nothing, ItemsError> call_void(CommandContext& ctx, std::function<isq::Status(SqliteItemStore&)> op,
                                             Changes on_success = {}) {
  // The changes are fixed by the caller before the operation runs, since there is no value to make
  // them from. They are returned on the success path alone: a failed operation leaves with its
  // error and announces nothing.
  return run<Nothing>(items_of(ctx), *ctx.app,
                      [op = std::move(op), on_success = std::move(on_success)](SqliteItemStore& store) -> StoreResult<Nothing> {
                        if (auto s = op(store); !s) return std::unexpected(ItemsError::from(s.error()));
                        // The lambda is not mutable, so on_success is const here and gets copied
                        // into the pair; the closure keeps its own.
                        return std::pair<Nothing, Changes>{Nothing{}, on_success};
                      });
}

// One reset notice in place of a list of ids, for changes where the handler does not know which
// items are touched, such as renaming a tag or resetting the sync data.
Changes reset_only() { return {ItemsChange::reset()}; }

// Turns an unresolved directory into a fixed text, which the MCP handlers below reply with as it
// is. The directory is asked for on each call and not taken from the set-up steps.
std::expected<std::filesystem::path, std::string> data_folder(CommandContext& ctx) {
  auto dir = ctx.app->paths().data_dir();
  if (!dir) return std::unexpected(std::string("The data directory could not be resolved"));
  return *dir;
}

OutJson mcp_settings_reply(bool enabled) {
  OutJson out;
  out["enabled"] = enabled;
  return out;
}

}  // namespace

// Fields are read in key order and the first bad one ends the reading, so a record with several
// faults reports one of them. The numbers passed to the accessors are positions in the key list
// just below and must be changed together with it.
std::expected<CreateItem, std::string> read_create_item(const Json& value) {
  const Fields f(value,
                 {"id", "source", "text", "image", "contentType", "subType", "files", "derivationKind", "sourceItemId",
                  "sourceLanguage", "targetLanguage", "sourceApp", "itemSource", "richContent"},
                 "CreateItem");
  if (auto s = f.shape(); !s) return std::unexpected(s.error());
  CreateItem item;
  auto id = f.required_text(0);
  if (!id) return std::unexpected(id.error());
  item.id = std::move(*id);
  auto source = f.required_text(1);
  if (!source) return std::unexpected(source.error());
  item.source = std::move(*source);
  // A table of targets keeps four alike reads in one loop: i runs from 0 to 3 and reads positions
  // 2 to 5, so i = 2 reads position 4, "contentType", into content_type. The order here must
  // follow the key list.
  std::optional<std::string>* texts[] = {&item.text, &item.image, &item.content_type, &item.sub_type};
  for (std::size_t i = 0; i < 4; ++i) {
    auto t = f.optional_text(2 + i);
    if (!t) return std::unexpected(t.error());
    *texts[i] = std::move(*t);
  }
  if (auto files = f.optional_value(6)) {
    auto read = isq::read_item_files(*files);
    if (!read) return std::unexpected(read.error());
    item.files = std::move(*read);
  }
  // The second run of texts starts at position 7, after "files" at 6: i = 0 reads "derivationKind"
  // and i = 3 reads "targetLanguage" at position 10.
  std::optional<std::string>* more[] = {&item.derivation_kind, &item.source_item_id, &item.source_language,
                                        &item.target_language};
  for (std::size_t i = 0; i < 4; ++i) {
    auto t = f.optional_text(7 + i);
    if (!t) return std::unexpected(t.error());
    *more[i] = std::move(*t);
  }
  if (auto app = f.optional_value(11)) {
    auto read = isq::read_source_app(*app);
    if (!read) return std::unexpected(read.error());
    item.source_app = std::move(*read);
  }
  // Kept as raw JSON and not checked here. new_item_from() reads the item source later, so a
  // malformed one is refused as an item error with status 400 and not as an argument error.
  item.item_source = f.optional_value(12);
  item.rich_content = f.optional_value(13);
  return item;
}

// Takes the item by value because it is emptied on the way: its texts are moved into the new item.
// The item source is the one part that can fail here, and it is read before anything is moved.
std::expected<isq::NewItem, ItemsError> new_item_from(CreateItem item) {
  isq::NewItem out;
  if (item.item_source) {
    auto source = isq::ItemSource::from_value(*item.item_source);
    if (!source) return std::unexpected(ItemsError{400, std::string(snapshot::kInvalidItemSource)});
    out.item_source = std::move(*source);
  }
  // The fields every form of an item shares pass over as they came.
  static_cast<isq::ItemFields&>(out) = std::move(static_cast<isq::ItemFields&>(item));
  out.content_type = std::move(item.content_type);
  return out;
}

// Tells whether the current settings permit the places named in an item's source. No source, a
// declared one or an empty path passes whatever the settings are. Otherwise each node of the path
// must be permitted, and one that is not refuses the whole source.
bool item_source_allowed(const std::optional<isq::ItemSource>& source, const app::state::AppState& state) {
  bool apps = false;
  bool websites = false;
  // Both flags start as false and are read from the settings just when clipboard integration is
  // on. With it off, the two finer settings have no effect, and a path that is neither declared
  // nor empty is refused.
  if (state.clipboard_integration_enabled()) {
    apps = state.source_attribution_enabled();
    websites = state.source_website_enabled();
  }
  if (!source || source->basis == snapshot::ItemSourceBasis::Declared || source->path.empty()) return true;
  for (const auto& node : source->path) {
    // The chain yields true for a node that is not permitted: an app when apps are off, a website
    // when websites are off, and any other kind always. With apps on and websites off, the path
    // app, website passes its first node and is refused at the second.
    if (node.kind == "app" ? !apps : node.kind == "website" ? !websites : true) return false;
  }
  return true;
}

// Works as read_create_item() does, with positions 0 to 6. The id is kept apart from the settings
// because the store call takes the two separately; everything else goes into settings.
std::expected<CreateCollectionRequest, std::string> read_create_collection_request(const Json& value) {
  const Fields f(value, {"id", "name", "color", "icon", "visibility", "members", "ownerEmail"}, "CreateCollectionRequest");
  if (auto s = f.shape(); !s) return std::unexpected(s.error());
  CreateCollectionRequest r;
  auto id = f.required_text(0);
  if (!id) return std::unexpected(id.error());
  r.id = std::move(*id);
  auto name = f.required_text(1);
  if (!name) return std::unexpected(name.error());
  r.settings.name = std::move(*name);
  // A color that is not present leaves the default of the settings untouched, whereas one that is
  // present but unreadable fails the whole request. The icon and the members below follow the same
  // rule.
  if (auto color = f.optional_value(2)) {
    auto c = isq::read_collection_color(*color);
    if (!c) return std::unexpected(c.error());
    r.settings.color = *c;
  }
  if (auto icon = f.optional_value(3)) {
    auto i = isq::read_collection_icon(*icon);
    if (!i) return std::unexpected(i.error());
    r.settings.icon = *i;
  }
  auto visibility = f.optional_text(4);
  if (!visibility) return std::unexpected(visibility.error());
  r.settings.visibility = std::move(*visibility);
  if (auto members = f.optional_value(5)) {
    auto m = isq::read_collection_members(*members);
    if (!m) return std::unexpected(m.error());
    r.settings.members = std::move(*m);
  }
  auto owner = f.optional_text(6);
  if (!owner) return std::unexpected(owner.error());
  r.settings.owner_email = std::move(*owner);
  return r;
}

// Binds each command name to a handler. The small writers such as item_json and number are locals
// of this function, so the handlers capture them by value; a capture by reference would dangle
// once registration has returned.
void register_commands(app::Dispatcher& d) {
  using isq::Item;
  // The answers' texts move into their JSON. (The item commands wait for the
  // store: their lane in the description is the blocking one.)
  const auto item_json = [](Item&& item) { return OutJson(isq::to_json(std::move(item))); };
  const auto number = [](const std::uint64_t& n) { return OutJson(n); };

  // Items.
  d.set_handler(app::cmd::items_get_page, [](CommandContext& ctx) -> CommandResult {
    auto request = ctx.arg<isq::PageRequest>("request");
    auto filter = ctx.arg<isq::ItemsFilter>("filter");
    // The page is written straight to its text here, on the pool's thread.
    auto page =
        call_read<isq::ItemsPage>(ctx, kShort, [=](SqliteItemStore& s) { return s.get_items_page(request, filter); });
    // The success reply here is ready-made text and not an OutJson, so answer() does not fit and
    // the error goes through reject() instead.
    if (!page) return reject(page.error());
    return app::Reply(app::JsonText{isq::ascii_text(*page)});
  });
  d.set_handler(app::cmd::items_get_total, [number](CommandContext& ctx) -> CommandResult {
    auto filter = ctx.arg<isq::ItemsFilter>("filter");
    // A newer total of the same list makes this one give up.
    auto& totals = *items_of(ctx).totals();
    // The flag is copied into the read and also kept here, since finish() below needs the same one
    // to tell which count has ended.
    auto abandon = totals.start(filter);
    auto total =
        call_read<std::uint64_t>(ctx, kLong, [=](SqliteItemStore& s) { return s.get_items_total(filter); }, abandon);
    // Comes before the result is looked at, so a count that failed or was given up is also
    // reported as finished.
    totals.finish(abandon);
    return answer(std::move(total), number);
  });
  d.set_handler(app::cmd::items_get_earliest, [](CommandContext& ctx) -> CommandResult {
    // The store may have no earliest time to give; the reply is then null and not an error.
    return answer(call_read<std::optional<std::string>>(ctx, kShort,
                                                        [](SqliteItemStore& s) { return s.get_earliest_created_at(); }),
                  [](const std::optional<std::string>& t) { return t ? OutJson(*t) : OutJson(nullptr); });
  });
  d.set_handler(app::cmd::items_get_filter_options, [](CommandContext& ctx) -> CommandResult {
    auto request = ctx.arg<isq::FilterOptionsRequest>("request");
    return answer(call_read<isq::FilterOptionsPage>(ctx, kLong,
                                                    [=](SqliteItemStore& s) { return s.get_filter_options(request); }),
                  [](const isq::FilterOptionsPage& p) { return isq::to_json(p); });
  });
  d.set_handler(app::cmd::items_arrival_mark, [number](CommandContext& ctx) -> CommandResult {
    return answer(call_read<std::uint64_t>(ctx, kShort, [](SqliteItemStore& s) { return s.arrival_mark(); }), number);
  });
  d.set_handler(app::cmd::items_count_hidden_arrivals, [number](CommandContext& ctx) -> CommandResult {
    auto filter = ctx.arg<isq::ItemsFilter>("filter");
    auto since = ctx.arg<std::uint64_t>("since");
    return answer(call_read<std::uint64_t>(ctx, kLong,
                                           [=](SqliteItemStore& s) { return s.count_hidden_arrivals(filter, since); }),
                  number);
  });
  d.set_handler(app::cmd::items_get_item, [item_json](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("itemId");
    return answer(call_read<Item>(ctx, kShort, [=](SqliteItemStore& s) { return s.get_item(id); }), item_json);
  });
  d.set_handler(app::cmd::items_create, [item_json](CommandContext& ctx) -> CommandResult {
    // Two checks come before the store is reached: the source must be readable, then permitted by
    // the settings. Both refuse with status 400 and the same message, so the caller cannot tell
    // which one failed.
    auto item = new_item_from(ctx.arg<CreateItem>("item"));
    if (!item) return reject(item.error());
    if (!item_source_allowed(item->item_source, *ctx.app->state().get<app::state::AppState>())) {
      return reject(ItemsError{400, std::string(snapshot::kInvalidItemSource)});
    }
    // The lambda is mutable because it moves the item out of its own capture, which makes it good
    // for one run: a second would create from a moved-from item. The notice takes its id from the
    // item the store returned, not from the request.
    return answer(call<Item>(
                      ctx, [item = std::move(*item)](SqliteItemStore& s) mutable { return s.create_item(std::move(item)); },
                      [](const Item& created) { return id_changes(ItemsChange::Kind::Upsert, {created.id}); }),
                  item_json);
  });
  // Replies null, while items_patch below replies with the changed item. Both announce an upsert
  // for the id that was asked for.
  d.set_handler(app::cmd::items_update, [](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("itemId");
    auto text = ctx.arg<std::string>("text");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.update_item(id, text); },
                            id_changes(ItemsChange::Kind::Upsert, {id})),
                  nothing);
  });
  d.set_handler(app::cmd::items_patch, [item_json](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("itemId");
    auto text = ctx.arg<std::string>("text");
    return answer(call<Item>(
                      ctx, [=](SqliteItemStore& s) { return s.patch_item(id, text); },
                      [id](const Item&) { return id_changes(ItemsChange::Kind::Upsert, {id}); }),
                  item_json);
  });
  d.set_handler(app::cmd::items_delete, [number](CommandContext& ctx) -> CommandResult {
    auto request = ctx.arg<isq::DeleteArgs>("request");
    // Goes to run directly, without call(), because delete_op already returns the count together
    // with its changes and leaves no notices to be made here.
    return answer(run<std::uint64_t>(items_of(ctx), *ctx.app,
                                     [request](SqliteItemStore& s) { return delete_op(s, request); }),
                  number);
  });
  d.set_handler(app::cmd::items_move_items, [](CommandContext& ctx) -> CommandResult {
    auto request = ctx.arg<isq::MoveItemsArgs>("request");
    return answer(call<isq::MoveItemsResult>(
                      ctx, [=](SqliteItemStore& s) { return s.move_items(request); },
                      [](const isq::MoveItemsResult& r) {
                        // The ids come from the moves the store reports and not from the request,
                        // so an item that was asked for but is not listed in moved gets no notice.
                        std::vector<std::string> ids;
                        for (const auto& m : r.moved) ids.push_back(m.item_id);
                        return id_changes(ItemsChange::Kind::Touch, ids);
                      }),
                  [](const isq::MoveItemsResult& r) { return isq::to_json(r); });
  });

  // Tags.
  const auto texts = [](const std::vector<std::string>& names) { return OutJson(names); };
  d.set_handler(app::cmd::items_list_tags, [texts](CommandContext& ctx) -> CommandResult {
    return answer(call_read<std::vector<std::string>>(ctx, kShort, [](SqliteItemStore& s) { return s.list_tags(); }),
                  texts);
  });
  d.set_handler(app::cmd::items_item_tags, [texts](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("itemId");
    return answer(call_read<std::vector<std::string>>(ctx, kShort, [=](SqliteItemStore& s) { return s.item_tags(id); }),
                  texts);
  });
  d.set_handler(app::cmd::items_create_tag, [](CommandContext& ctx) -> CommandResult {
    auto name = ctx.arg<std::string>("tagName");
    // No changes are passed, so a new tag is announced to nobody; attaching it to an item below
    // does send a notice for that item.
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.create_tag(name); }), nothing);
  });
  d.set_handler(app::cmd::items_attach_tag, [](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("itemId");
    auto name = ctx.arg<std::string>("tagName");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.attach_tag(id, name); },
                            id_changes(ItemsChange::Kind::Touch, {id})),
                  nothing);
  });
  d.set_handler(app::cmd::items_detach_tag, [](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("itemId");
    auto name = ctx.arg<std::string>("tagName");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.detach_tag(id, name); },
                            id_changes(ItemsChange::Kind::Touch, {id})),
                  nothing);
  });
  d.set_handler(app::cmd::items_rename_tag, [](CommandContext& ctx) -> CommandResult {
    auto from = ctx.arg<std::string>("from");
    auto to = ctx.arg<std::string>("to");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.rename_tag(from, to); }, reset_only()), nothing);
  });
  d.set_handler(app::cmd::items_delete_tag, [](CommandContext& ctx) -> CommandResult {
    auto name = ctx.arg<std::string>("tagName");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.delete_tag(name); }, reset_only()), nothing);
  });

  // Collections.
  const auto collection_json = [](const isq::Collection& c) { return OutJson(isq::to_json(c)); };
  // Takes its argument as const auto& so that one lambda serves store calls with different values:
  // a collection for create, rename and update, and a list of texts for delete.
  const auto reset_notice = [](const auto&) { return reset_only(); };
  d.set_handler(app::cmd::items_list_collections, [](CommandContext& ctx) -> CommandResult {
    return answer(call_read<std::vector<isq::Collection>>(ctx, kShort,
                                                          [](SqliteItemStore& s) { return s.list_collections(); }),
                  [](const std::vector<isq::Collection>& list) { return isq::collections_to_json(list); });
  });
  d.set_handler(app::cmd::items_create_collection, [collection_json, reset_notice](CommandContext& ctx) -> CommandResult {
    auto request = ctx.arg<CreateCollectionRequest>("request");
    return answer(call<isq::Collection>(
                      ctx,
                      [=](SqliteItemStore& s) { return s.create_collection_with_settings(request.id, request.settings); },
                      reset_notice),
                  collection_json);
  });
  d.set_handler(app::cmd::items_rename_collection, [collection_json, reset_notice](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("id");
    auto name = ctx.arg<std::string>("name");
    return answer(call<isq::Collection>(ctx, [=](SqliteItemStore& s) { return s.rename_collection(id, name); },
                                        reset_notice),
                  collection_json);
  });
  d.set_handler(app::cmd::items_update_collection, [collection_json, reset_notice](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("id");
    auto settings = ctx.arg<isq::CollectionSettings>("settings");
    return answer(call<isq::Collection>(ctx, [=](SqliteItemStore& s) { return s.update_collection(id, settings); },
                                        reset_notice),
                  collection_json);
  });
  // The list of texts the store returns is dropped and the reply is null. Listeners learn of the
  // deletion through the reset notice.
  d.set_handler(app::cmd::items_delete_collection, [reset_notice](CommandContext& ctx) -> CommandResult {
    auto id = ctx.arg<std::string>("id");
    return answer(call<std::vector<std::string>>(ctx, [=](SqliteItemStore& s) { return s.delete_collection(id); },
                                                 reset_notice),
                  [](const std::vector<std::string>&) { return OutJson(nullptr); });
  });

  // Sync.
  d.set_handler(app::cmd::items_sync_get_state, [](CommandContext& ctx) -> CommandResult {
    auto key_text = ctx.arg<std::string>("key");
    // sync_key() refuses with an ItemsError of its own, while call() expects an operation that
    // fails with the store's error type. So the closure is written out for run, with the key
    // checked first and the store left untouched when it is refused.
    return answer(run<std::optional<std::string>>(
                      items_of(ctx), *ctx.app,
                      [key_text](SqliteItemStore& s) -> StoreResult<std::optional<std::string>> {
                        auto key = sync_key(key_text);
                        if (!key) return std::unexpected(key.error());
                        return with_changes<std::optional<std::string>>(s.get_sync_state(*key), {});
                      }),
                  [](const std::optional<std::string>& v) { return v ? OutJson(*v) : OutJson(nullptr); });
  });
  d.set_handler(app::cmd::items_sync_set_state, [](CommandContext& ctx) -> CommandResult {
    auto key_text = ctx.arg<std::string>("key");
    auto value = ctx.arg<std::optional<std::string>>("value");
    // Has the same shape as the getter above. A missing value reaches the store as an empty
    // optional, and the default pair at the end carries no changes, so setting sync state
    // announces nothing.
    return answer(run<Nothing>(items_of(ctx), *ctx.app,
                               [key_text, value](SqliteItemStore& s) -> StoreResult<Nothing> {
                                 auto key = sync_key(key_text);
                                 if (!key) return std::unexpected(key.error());
                                 if (auto done = s.set_sync_state(*key, value); !done) {
                                   return std::unexpected(ItemsError::from(done.error()));
                                 }
                                 return std::pair<Nothing, Changes>{};
                               }),
                  nothing);
  });
  d.set_handler(app::cmd::items_sync_changes_since, [](CommandContext& ctx) -> CommandResult {
    auto after = ctx.arg<std::optional<std::string>>("after");
    auto limit = ctx.arg<std::int64_t>("limit");
    return answer(call<isq::ChangesPage>(ctx, [=](SqliteItemStore& s) { return s.changes_since(after, limit); }),
                  [](const isq::ChangesPage& p) { return isq::to_json(p); });
  });
  d.set_handler(app::cmd::items_sync_apply_remote, [](CommandContext& ctx) -> CommandResult {
    auto snapshots = ctx.arg<std::vector<isq::ItemSnapshot>>("snapshots");
    auto collections = ctx.arg<std::vector<isq::CollectionSnapshot>>("collections");
    auto removed = ctx.arg<std::vector<std::string>>("removedCollections");
    // The three lists go to the store in a single call and are moved into the closure to spare a
    // copy of the snapshots. What was changed is made known through the notices built from the
    // result; the reply itself is null.
    return answer(call<isq::RemoteChanges>(
                      ctx,
                      [snapshots = std::move(snapshots), collections = std::move(collections),
                       removed = std::move(removed)](SqliteItemStore& s) {
                        return s.apply_remote_with_removals(snapshots, collections, removed);
                      },
                      [](const isq::RemoteChanges& c) { return remote_changes(c); }),
                  [](const isq::RemoteChanges&) { return OutJson(nullptr); });
  });
  d.set_handler(app::cmd::items_sync_record_rejected, [](CommandContext& ctx) -> CommandResult {
    auto entries = ctx.arg<std::vector<isq::RejectedSyncInput>>("entries");
    return answer(call_void(ctx, [entries = std::move(entries)](SqliteItemStore& s) { return s.record_rejected(entries); }),
                  nothing);
  });
  d.set_handler(app::cmd::items_sync_list_rejected, [](CommandContext& ctx) -> CommandResult {
    return answer(call<std::vector<isq::RejectedSyncItem>>(ctx, [](SqliteItemStore& s) { return s.list_rejected(); }),
                  [](const std::vector<isq::RejectedSyncItem>& rows) { return isq::rejected_to_json(rows); });
  });
  d.set_handler(app::cmd::items_sync_discard_rejected, [](CommandContext& ctx) -> CommandResult {
    auto ids = ctx.arg<std::vector<std::string>>("itemIds");
    auto expected = ctx.arg<std::optional<std::string>>("expectedUserId");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.discard_rejected_for_user(ids, expected); }), nothing);
  });
  d.set_handler(app::cmd::items_sync_reset_all, [](CommandContext& ctx) -> CommandResult {
    auto preserve = ctx.arg<bool>("preserveRecovery");
    return answer(call_void(ctx, [=](SqliteItemStore& s) { return s.reset_all_preserving_recovery(preserve); },
                            reset_only()),
                  nothing);
  });

  // The local MCP setting, in its own small file beside the database.
  d.set_handler(app::cmd::get_local_mcp_settings, [](CommandContext& ctx) -> CommandResult {
    // This handler and the two after it work on a settings file and do not touch the item store.
    // Their failures are therefore plain texts, without the status an item error can carry.
    auto dir = data_folder(ctx);
    if (!dir) return app::reject_text(dir.error());
    auto enabled = isq::mcp_settings::read_local_mcp_enabled(*dir);
    if (!enabled) return app::reject_text(fmt::format("Failed to read local MCP settings: {}", enabled.error().text));
    return app::Reply(mcp_settings_reply(*enabled));
  });
  d.set_handler(app::cmd::set_local_mcp_enabled, [](CommandContext& ctx) -> CommandResult {
    auto enabled = ctx.arg<bool>("enabled");
    // Logged before the write is tried, so this line shows what was asked for and not that it was
    // saved.
    platform::log::logger("tessaron::local_mcp")->debug("Setting local MCP enabled: {}", enabled);
    auto dir = data_folder(ctx);
    if (!dir) return app::reject_text(dir.error());
    if (auto written = isq::mcp_settings::write_local_mcp_enabled(*dir, enabled); !written) {
      return app::reject_text(fmt::format("Failed to write local MCP settings: {}", written.error().text));
    }
    // Echoes the requested value without reading the file again; this point is reached once the
    // write has succeeded.
    return app::Reply(mcp_settings_reply(enabled));
  });
  d.set_handler(app::cmd::reset_local_mcp_settings, [](CommandContext& ctx) -> CommandResult {
    auto dir = data_folder(ctx);
    if (!dir) return app::reject_text(dir.error());
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, so the failure can be
    // answered as a text.
    std::filesystem::remove(isq::mcp_settings::settings_path(*dir), ec);
    // A file that is not there counts as already reset, so repeating the command succeeds and
    // replies null each time.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return app::reject_text(fmt::format("Failed to remove local MCP settings: {}", ec.message()));
    }
    return app::reply_null();
  });
}

namespace {

// Keys through which one set-up step leaves a value for a later one. The type in the key is the
// type that find() points to.
const app::SetupKey<std::filesystem::path> kDataDir{"data_dir"};
const app::SetupKey<LocalItems> kLocalItems{"local_items"};

}  // namespace

// The steps depend on each other in the order they are added: the folder, then the store opened in
// it, then the poller and the managed entry, which both need the open store. A step that does not
// find what it needs returns an error text and does not go on.
void add_setup_steps(app::Setup& setup, std::chrono::milliseconds poll_interval) {
  setup.add("resolve_data_dir", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    auto dir = ctx.app->paths().data_dir();
    if (!dir) return std::unexpected(std::string("The item store data directory is unavailable"));
    ctx.put(kDataDir, *dir);
    return {};
  });
  setup.add("open_local_items", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    const auto* dir = ctx.find(kDataDir);
    if (dir == nullptr) return std::unexpected(std::string("The item store data directory is unavailable"));
    auto items = LocalItems::open(*dir);
    if (!items) return std::unexpected(items.error());
    ctx.put(kLocalItems, std::move(*items));
    return {};
  });
  setup.add("spawn_change_poller", [poll_interval](app::SetupContext& ctx) -> std::expected<void, std::string> {
    const auto* items = ctx.find(kLocalItems);
    if (items == nullptr) return std::unexpected(std::string("The item store is not open"));
    // Managing the poller gives it an owner that outlives this step; otherwise the pointer
    // returned by spawn would be dropped here.
    ctx.app->state().manage(ChangePoller::spawn(ctx.app, *items, poll_interval));
    return {};
  });
  setup.add("manage_local_items", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    const auto* items = ctx.find(kLocalItems);
    if (items == nullptr) return std::unexpected(std::string("The item store is not open"));
    // Makes a new LocalItems copied from the one under the set-up key, because the managed state
    // needs a shared_ptr of its own. From here on items_of() can find the store, so the item
    // commands depend on this step.
    ctx.app->state().manage(std::make_shared<LocalItems>(*items));
    return {};
  });
}

// Registering the commands before the store exists works because the handlers look it up when they
// are called. The need entry names LocalItems as state this service relies on, and the set-up
// steps added last are what supply it.
void install(app::Core& core) {
  core.handle()->state().need<LocalItems>("item store");
  register_commands(core.dispatcher());
  add_setup_steps(core.setup_steps());
}

}  // namespace tessaron::items_service
