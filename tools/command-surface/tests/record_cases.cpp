// The writers and readers the record checks hold to the description, each
// given a value with every optional part present.
#include "record_cases.hpp"

#include "tessaron/extension_bridge/status.hpp"
#include "tessaron/file_transfer/drag_out.hpp"
#include "tessaron/file_transfer/save.hpp"
#include "tessaron/items-store-sqlite/collection.hpp"
#include "tessaron/items-store-sqlite/edits.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/filter_options.hpp"
#include "tessaron/items-store-sqlite/item_type.hpp"
#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/items-store-sqlite/page.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"
#include "tessaron/items_service/commands.hpp"
#include "tessaron/replay/replay.hpp"
#include "tessaron/screenshot/screenshot.hpp"
#include "tessaron/signin/commands.hpp"
#include "tessaron/snapshot/model.hpp"

namespace tessaron::command_surface {

namespace {

namespace isq = items_store_sqlite;

// Goes through text, so the result keeps the key order that the value's own dump gives. Order
// matters because compare_object reports keys that are all present but stand in another order.
json::Ordered ordered(const auto& value) { return json::Ordered::parse(value.dump()); }

// Shared by the two Item writers and, through full_page, by the two page writers. Each optional
// part is set because compare_object reports a described key that the written object lacks,
// optional or not. When the described record gains a field, it needs a value here as well.
isq::Item full_item() {
  isq::Item item;
  item.id = "item-1";
  item.source = "clipboard";
  item.text = "hello";
  item.image = "asset:image-1";
  item.sub_type = "plain";
  item.files = std::vector<isq::ItemFile>{{"a.txt", "text/plain", 5, "file-1"}};
  item.derivation_kind = "translation";
  item.source_item_id = "item-0";
  item.source_language = "en";
  item.target_language = "fr";
  item.source_app = isq::SourceApp{"org.example.Editor", "Editor", "data:image/png;base64,AA=="};
  item.rich_content = json::Value::object({{"version", 1}});
  item.created_at = 1'700'000'000'000;
  item.updated_at = 1'700'000'000'001;
  item.content_type = isq::ItemType::Text;
  item.item_source = snapshot::ItemSource{1, snapshot::ItemSourceBasis::Declared, {{"app", "org.example.Editor", "Editor", {}}}};
  item.collection_id = "work";
  item.contributor_email = "a@example.com";
  item.tags = {"tag"};
  return item;
}

// Holds one full item rather than none: compare_nested walks the elements of a list, so an empty
// `items` would pass with no item looked at.
isq::ItemsPage full_page() {
  isq::ItemsPage page;
  page.items = {full_item()};
  // Set although the counts below speak of a single page. The check compares keys and not values,
  // so the parts need to be present, not to agree with one another.
  page.next_cursor = "cursor";
  page.total_count = 1;
  page.pages_count = 1;
  return page;
}

// The audience and the one member are filled for the same reason as the scalar parts: where the
// description names a record for them, their keys are compared too. The two times are arbitrary
// small numbers.
isq::Collection full_collection() {
  isq::Collection c;
  c.id = "work";
  c.name = "Work";
  c.color = isq::CollectionColor::Blue;
  c.icon = isq::CollectionIcon::Star;
  c.owner_id = "user-1";
  c.owner_email = "owner@example.com";
  c.visibility = "shared";
  c.role = "owner";
  c.can_manage = true;
  c.audience = isq::CollectionAudience{"group", "viewer", "enterprise-1", {"group-1"}, {"Group"}};
  c.members = {{"a@example.com", "editor"}};
  c.created_at = 1;
  c.updated_at = 2;
  return c;
}

// The writer's side of kRichSample: the same item, assets and edited flag, built as native values.
// The format refers to asset-1 and the images to preview-1, and both ids are listed in `assets`,
// so the value is consistent in itself.
snapshot::RichClipboardContent full_rich() {
  snapshot::RichClipboardContent rich;
  snapshot::RichClipboardItem item;
  item.formats = {{"public.utf8-plain-text", snapshot::FormatStatus::captured, "asset-1"}};
  item.text = "hello";
  item.html = "<b>hello</b>";
  item.images = {"preview-1"};
  // One table with one row of two cells, "a" and "b", matching `"rows": [["a", "b"]]` in
  // kRichSample. The last braces leave the structure's third part empty.
  item.structure = snapshot::ClipboardStructure{snapshot::ClipboardStructure::Kind::table, {{{{"a", "b"}}}}, {}};
  rich.items = {item};
  rich.assets = {{"asset-1", snapshot::AssetKind::native, "text/plain", 5},
                 {"preview-1", snapshot::AssetKind::preview, "image/png", 9}};
  rich.text_edited = true;
  return rich;
}

// Used twice: alone as the RichClipboardContent sample, and spliced in as `richContent` of the
// ClipboardContent one. It therefore has to stay a complete JSON object. Its keys must also follow
// the described order, since check_reader compares the sample with the description before it tries
// the reader.
constexpr const char* kRichSample = R"({"version": 1, "platform": "portable",
  "items": [{"formats": [{"type": "public.utf8-plain-text", "status": "captured", "assetId": "asset-1"}],
             "text": "hello", "html": "<b>hello</b>", "images": ["preview-1"],
             "structure": {"kind": "table", "tables": [{"rows": [["a", "b"]]}]}}],
  "assets": [{"id": "asset-1", "kind": "native", "contentType": "text/plain", "byteLength": 5},
             {"id": "preview-1", "kind": "preview", "contentType": "image/png", "byteLength": 9}],
  "textEdited": true})";

// Serves as the ItemsFilter sample and, through with_filter, as the filter inside DeleteArgs and
// MoveArgs. `collection` and `collections` both appear because a sample has to carry every
// described key.
constexpr const char* kFilterSample = R"({"search": "hello", "tags": ["tag"],
  "sources": [{"kind": "app", "id": "org.example.Editor"}], "types": ["text"],
  "range": {"since": "2024-01-01T00:00:00.000Z", "before": "2024-02-01T00:00:00.000Z"},
  "collection": {"id": "work"}, "collections": [{"id": "work"}]})";

// `head` is an object left open: it needs at least one key, since a comma follows, and no closing
// brace. For example `{"itemIds": ["item-1"]` becomes `{"itemIds": ["item-1"], "filter": {...}}`.
// The filter comes out as the last key, so this fits only records described in that order.
std::string with_filter(const std::string& head) { return head + R"(, "filter": )" + kFilterSample + "}"; }

}  // namespace

// Each value is built and written when its `write` is called, not when the list is made, so a
// writer that throws does so in its own case. A record with two writers has two entries, told
// apart by the second text.
std::vector<WriterCase> writer_cases() {
  return {
      {"Item", "to_json", [] { return isq::to_json(full_item()); }},
      {"Item", "append_ascii",
       [] {
         // The writer appends, so it starts from an empty string and the text is the item alone.
         // Parsing it back keeps the key order of the text and fails on text that is not JSON.
         std::string text;
         isq::append_ascii(text, full_item());
         return json::Ordered::parse(text);
       }},
      {"ItemsPage", "to_json", [] { return isq::to_json(full_page()); }},
      {"ItemsPage", "ascii_text", [] { return json::Ordered::parse(isq::ascii_text(full_page())); }},
      {"FilterOptionsPage", "to_json",
       [] {
         // One entry in each list, so that neither is empty when the written page is compared; the
         // total of 2 counts both.
         isq::FilterOptionsPage page;
         page.options = {{"text", "Text", 3, "data:image/png;base64,AA=="}};
         page.selected = {{"code", "Code", 1, "data:image/png;base64,AA=="}};
         page.next_cursor = "cursor";
         page.total_options = 2;
         return isq::to_json(page);
       }},
      {"Collection", "to_json", [] { return isq::to_json(full_collection()); }},
      {"MoveItemsResult", "to_json",
       [] {
         isq::MoveItemsResult result;
         result.moved = {{"item-1", "default"}};
         return isq::to_json(result);
       }},
      {"ChangesPage", "to_json",
       [] {
         isq::ChangesPage page;
         page.next = "rev-2";
         return isq::to_json(page);
       }},
      {"RichClipboardContent", "to_json", [] { return snapshot::to_json(full_rich()); }},
      {"ClipboardWriteResult", "to_json",
       [] { return replay::to_json(replay::ClipboardWriteResult{replay::Fidelity::partial_formats, {"public.html"}}); }},
      {"ClipboardSettingsStatus", "to_json", [] { return extension_bridge::to_json(extension_bridge::Status{}); }},
      {"ScreenshotCapture", "to_json",
       [] { return ordered(screenshot::ScreenshotCapture{"/tmp/shot.png", 10, 20, {1, 2, 3, 4}}.to_json()); }},
      {"OauthStart", "to_json", [] { return ordered(signin::OauthStart{4567, "state"}.to_json()); }},
  };
}

// After the reader come up to three sets of exceptions, in this order: `defaulted` keys are
// described as required but may be absent, `loose` keys are accepted with a value of the wrong
// kind, and `unread` keys are taken out before the reader sees the sample. check_reader also
// reports a listed key that the description does not have, so these sets must follow a renamed
// field.
std::vector<ReaderCase> reader_cases() {
  return {
      {"ClipboardContent",
       std::string(R"({"text": "hello", "image": "https://example.com/a.png", "richContent": )") + kRichSample +
           R"(, "localAssets": {"asset-1": "copies/item-1/asset-1"}})",
       reader_of(replay::read_clipboard_content)},
      {"RichClipboardContent", kRichSample, reader_of(snapshot::read_rich_clipboard_content)},
      {"RichItem",
       R"({"formats": [{"type": "public.html", "status": "captured", "assetId": "asset-2"}], "text": "a", "html": "<i>a</i>",
           "images": [], "structure": {"kind": "excalidraw", "elements": []}})",
       reader_of(snapshot::read_rich_clipboard_item)},
      // The drag takes a file without a path as one to be written first.
      {"DragFile", R"({"name": "a.txt", "assetId": "file-1", "localPath": "copies/item-1/file-1"})",
       reader_of(file_transfer::drag_out::read_drag_file_request), {"localPath"}},
      // The collection is handed to the store's own check as it comes.
      {"ItemsFilter", kFilterSample, reader_of(isq::read_items_filter), {}, {"collection"}},
      {"PageRequest", R"({"cursor": "cursor", "page": 2, "limit": 50})", reader_of(isq::read_page_request)},
      {"DeleteArgs", with_filter(R"({"itemIds": ["item-1"], "excludedItemIds": ["item-2"], "itemId": "item-3")"),
       reader_of(isq::read_delete_args)},
      // An empty collection id is refused by the move itself.
      {"MoveArgs", with_filter(R"({"collectionId": "work", "itemIds": ["item-1"], "excludedItemIds": ["item-2"])"),
       reader_of(isq::read_move_items_args), {"collectionId"}},
      // An empty dimension is refused by the store's check of the request.
      {"FilterOptionsArgs",
       R"({"dimension": "tags", "collection": "work", "collections": ["work"], "search": "t", "selected": ["tag"],
           "cursor": "cursor", "limit": 20})",
       reader_of(isq::read_filter_options_request), {"dimension"}},
      {"CollectionSettings",
       R"({"name": "Work", "color": "blue", "icon": "star", "visibility": "shared",
           "members": [{"email": "a@example.com", "role": "editor"}], "ownerEmail": "owner@example.com",
           "audience": {"kind": "group"}})",
       reader_of(isq::read_collection_settings)},
      // A new collection gets no audience from the interface: the reader
      // refuses the key.
      {"CreateCollectionSettings",
       R"({"id": "work", "name": "Work", "color": "blue", "icon": "star", "visibility": "shared",
           "members": [{"email": "a@example.com", "role": "editor"}], "ownerEmail": "owner@example.com",
           "audience": {"kind": "group"}})",
       reader_of(items_service::read_create_collection_request), {}, {}, {"audience"}},
  };
}

// These records are unions of texts, so there is no sample: check_values draws its trial values
// from the description. A reader answers with nullopt when it accepts and with the reason when it
// refuses.
std::vector<ValueCase> value_cases() {
  return {
      {"ReplayMode", reader_of(replay::read_replay_mode)},
      {"SaveKind", reader_of(file_transfer::save::read_save_kind)},
      {"SyncStateKey",
       [](const json::Value& value) -> std::optional<std::string> {
         // The kind is tested first because `get<std::string>()` throws on a value that is not a
         // string. What the parse yields is dropped; only whether it succeeded counts.
         if (value.is_string() && isq::parse_sync_state_key(value.get<std::string>())) return std::nullopt;
         return "not a sync-state key";
       }},
      {"ItemType",
       [](const json::Value& value) -> std::optional<std::string> {
         // The same turn from a parse result to a reader's answer. For the made-up text
         // "not-described" the check expects the refusal below.
         if (value.is_string() && isq::parse_item_type(value.get<std::string>())) return std::nullopt;
         return "not an item type";
       }},
  };
}

// An entry here takes the place of a check, so a record that gains its own writer or reader
// function should move to one of the lists above.
std::vector<Unchecked> unchecked_records() {
  // One reason shared by the five snapshot, rejection and creation records at the end of the list.
  const std::string open = "an open record in the interface, passed through unread";
  return {
      {"SystemAccess", "written inline by get_system_access (src/app/desktop.cpp)"},
      {"LinuxSupport", "written by linux_support in the toolkit's platform library"},
      {"LocalMcpSettings", "written inline by the items service's command (src/items_service/commands.cpp)"},
      {"UpdateMetadata", "written inline by the updater plug-in (libs/shell/src/plugins.cpp)"},
      {"BaseDirectory", "read inline by the file-system plug-in (libs/shell/src/plugins.cpp)"},
      {"FsOptions", "read inline by the file-system plug-in (libs/shell/src/plugins.cpp)"},
      {"RichStructure", "a union of two shapes written as a TypeScript type"},
      {"ItemSnapshot", open},
      {"CollectionSnapshot", open},
      {"RejectedSyncItem", open},
      {"RejectedSyncInput", open},
      {"CreateItem", open},
  };
}

}  // namespace tessaron::command_surface
