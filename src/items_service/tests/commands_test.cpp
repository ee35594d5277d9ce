/*
 * Runs the item commands by name with JSON arguments and checks the reply text together with the
 * events the command sent. Successful commands mostly go through ok(), which notes the event
 * count, makes the call and hands back what was added since; expected failures use call() directly
 * and read the rejection. Within a test the commands share one store, so later steps rely on the
 * items, tags and collections made by earlier ones. The CreateItemArgument test stands apart: it
 * needs no service and feeds JSON straight to the two functions that decode a new item.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "service_fixture.hpp"

namespace tessaron::items_service {
namespace {

using Json = nlohmann::json;

class Commands : public testing::Service {
 protected:
  // Sends just an id, a source and a text, with no item source, so the gate tested further down
  // does not come into play. id() pads the tag with underscores to a fixed length, which is why
  // the expected texts spell out the long form of "a".
  Json item(std::string_view tag, std::string text = "hello") {
    return {{"id", id(tag)}, {"source", "clipboard"}, {"text", std::move(text)}};
  }
  // Calls, checks the command succeeded, and answers the events it sent
  // (all of them before the reply).
  std::vector<std::string> ok(std::string command, Json args, std::string* reply = nullptr) {
    // Events pile up over the whole test, so the count has to be taken before the call; otherwise
    // notices of earlier commands would be returned as this one's.
    const std::size_t before = events.events().size();
    auto answered = call(command, std::move(args));
    // An ASSERT here would not compile, because it returns without a value from a function that
    // answers a vector. A failed command is therefore recorded and the helper goes on.
    EXPECT_TRUE(answered.ok()) << command << ": " << answered.text();
    if (reply != nullptr) *reply = answered.text();
    auto sent = events_since(before);
    // With 3 events before the call and 1 sent by it, the reply must have seen 4. A smaller number
    // means that a notice came after the reply, when the caller could already have acted on it.
    EXPECT_EQ(answered.events_before, before + sent.size()) << command << " announced after replying";
    return sent;
  }
};

// An expected notice is the event name, a space and the payload as text, so the order of the keys
// counts as well as their values.
const std::string kUpsertA = R"(items_changed {"kind":"upsert","itemIds":["a____________________"]})";
const std::string kTouchA = R"(items_changed {"kind":"touch","itemIds":["a____________________"]})";
const std::string kReset = R"(items_changed {"kind":"reset"})";

// One item goes from creation to deletion, and the steps depend on their order: the totals at the
// end are zero because the delete before them worked.
TEST_F(Commands, ItemLifecycleWithExactRepliesAndNotices) {
  std::string reply;
  EXPECT_EQ(ok("items_create", {{"item", item("a")}}, &reply), std::vector<std::string>{kUpsertA});
  const Json created = Json::parse(reply);
  EXPECT_EQ(created["id"], id("a"));
  // The raw text is compared because a parsed Json object sorts its keys and would hide a change
  // in their order. The check stops after the text field, so the rest of the reply is free to
  // differ.
  EXPECT_TRUE(reply.starts_with(R"({"id":"a____________________","userId":"local","source":"clipboard","text":"hello")"))
      << reply;

  // Reading a page must send no notice, hence the empty event list. One stored item gives a total
  // of 1, one page and no next cursor.
  EXPECT_TRUE(ok("items_get_page", {{"request", {{"page", 1}}}, {"filter", Json::object()}}, &reply).empty());
  EXPECT_TRUE(reply.starts_with(R"({"items":[{"id":"a____________________")")) << reply;
  EXPECT_TRUE(reply.ends_with(R"(],"nextCursor":null,"totalCount":1,"pagesCount":1})")) << reply;

  // The patch sends a text and no content type, so the "link" checked next has to be worked out
  // from the new text, not copied from the arguments.
  EXPECT_EQ(ok("items_patch", {{"itemId", id("a")}, {"text", "https://example.com"}}, &reply),
            std::vector<std::string>{kUpsertA});
  EXPECT_EQ(Json::parse(reply)["contentType"], "link");

  EXPECT_EQ(ok("items_attach_tag", {{"itemId", id("a")}, {"tagName", "work"}}, &reply), std::vector<std::string>{kTouchA});
  EXPECT_EQ(reply, "null");
  // Attaching the same tag again succeeds and announces a second touch, yet the list read next
  // holds "work" once.
  EXPECT_EQ(ok("items_attach_tag", {{"itemId", id("a")}, {"tagName", "work"}}), std::vector<std::string>{kTouchA});
  ok("items_item_tags", {{"itemId", id("a")}}, &reply);
  EXPECT_EQ(reply, R"(["work"])");

  // A null color is accepted and comes back filled in as "violet". A new collection is announced
  // as a reset, without ids.
  EXPECT_EQ(ok("items_create_collection", {{"request", {{"id", id("c")}, {"name", "Work"}, {"color", nullptr}}}}, &reply),
            std::vector<std::string>{kReset});
  EXPECT_TRUE(reply.starts_with(R"({"id":"c____________________","name":"Work","color":"violet","ownerId":null)")) << reply;

  // The item goes to collection c, but the reply names "default", the collection it was in before
  // the move.
  EXPECT_EQ(ok("items_move_items", {{"request", {{"collectionId", id("c")}, {"itemIds", {id("a")}}}}}, &reply),
            std::vector<std::string>{kTouchA});
  EXPECT_EQ(reply, R"({"moved":[{"itemId":"a____________________","collectionId":"default"}]})");

  EXPECT_EQ(ok("items_delete", {{"request", {{"itemId", id("a")}}}}, &reply),
            std::vector<std::string>{R"(items_changed {"kind":"delete","itemIds":["a____________________"]})"});
  EXPECT_EQ(reply, "1");
  ok("items_get_total", {{"filter", Json::object()}}, &reply);
  EXPECT_EQ(reply, "0");
  // With the one item deleted, the earliest item is answered as null and is not an error.
  ok("items_get_earliest", Json::object(), &reply);
  EXPECT_EQ(reply, "null");
}

// Store errors arrive as an object with a status and a message, unlike the plain strings of the
// argument errors tested next.
TEST_F(Commands, FailuresCarryTheStoreStatusAndAnnounceNothing) {
  auto missing = call("items_patch", {{"itemId", id("none")}, {"text", "x"}});
  EXPECT_EQ(missing.text(), R"({"status":404,"message":"Copy not found"})");
  // Both names are equal, but the tag does not exist: the missing tag must be reported, and the
  // rename must not pass as one with nothing to do.
  auto tag = call("items_rename_tag", {{"from", "a"}, {"to", "a"}});
  EXPECT_EQ(tag.text(), R"({"status":404,"message":"Tag not found"})");
  // This has to stand before the update below, which does send a notice.
  EXPECT_TRUE(events.events().empty());
  // items_update of an unknown id is no error, and still announces it.
  EXPECT_EQ(ok("items_update", {{"itemId", id("none")}, {"text", "x"}}),
            std::vector<std::string>{R"(items_changed {"kind":"upsert","itemIds":["none_________________"]})"});
}

// When several arguments are wrong, the first in the decoder's order is reported: with both
// request and filter set to 1, the error names request. An empty request object is valid, so the
// first case gets as far as the missing filter.
TEST_F(Commands, ArgumentErrorsComeFromTheDecoderInKeyOrder) {
  // The second text of a case is searched for inside the message, so it may be the whole message
  // or just the part that matters.
  const std::pair<std::pair<std::string, Json>, std::string> cases[] = {
      {{"items_get_page", {{"request", Json::object()}}},
       "invalid args `filter` for command `items_get_page`: command items_get_page missing required key filter"},
      {{"items_get_page", {{"request", 1}, {"filter", 1}}}, "invalid args `request` for command `items_get_page`: "},
      {{"items_create", {{"item", Json::object()}}}, "invalid args `item` for command `items_create`: missing field `id`"},
      {{"items_create", {{"item", {{"id", "x"}}}}}, "invalid args `item` for command `items_create`: missing field `source`"},
      {{"items_create", {{"item", {{"id", "x"}, {"source", "clipboard"}, {"text", 5}}}}},
       "invalid args `item` for command `items_create`: invalid type for `text`"},
      {{"items_create", {{"item", Json::array({"x", "clipboard"})}}}, "invalid args `item` for command `items_create`: invalid length 2"},
      {{"items_count_hidden_arrivals", {{"filter", Json::object()}, {"since", -1}}}, "invalid args `since`"},
      {{"items_count_hidden_arrivals", {{"filter", Json::object()}, {"since", 1.5}}}, "invalid args `since`"},
      {{"items_create_collection", {{"request", {{"id", "x"}}}}}, "missing field `name`"},
      {{"items_create_collection", {{"request", 5}}}, "expected struct CreateCollectionRequest"},
      {{"items_update_collection", {{"id", "x"}, {"settings", nullptr}}}, "invalid args `settings`"},
  };
  for (const auto& [request, expected] : cases) {
    auto answered = call(request.first, request.second);
    ASSERT_EQ(answered.answer.kind, app::Answer::Kind::rejection) << request.first;
    // Must stop the test here, since get<std::string>() below throws on a value that is not a
    // string.
    ASSERT_TRUE(answered.answer.value.is_string()) << answered.text();
    EXPECT_NE(answered.answer.value.get<std::string>().find(expected), std::string::npos)
        << answered.answer.value.get<std::string>();
  }
  EXPECT_TRUE(events.events().empty());
  // The array form of the item, with every value in its place.
  Json as_array = Json::array({id("arr"), "manual", "text", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr});
  // The list has 14 values, one for each field in the order of the table in the next test, with
  // null for those left out. The two-value list above is refused for its length, so trailing nulls
  // cannot be dropped.
  EXPECT_TRUE(call("items_create", {{"item", as_array}}).ok());
}

// The argument of items_create, in either form, reaches the store's input with
// every value in its own field.
TEST(CreateItemArgument, EveryFieldReachesTheNewItem) {
  // The sample values differ from field to field, such as "from" and "to" for the two languages,
  // so that two swapped fields would show up in the comparison.
  const Json file = {{"name", "n.txt"}, {"mimeType", "text/plain"}, {"byteLength", 7}, {"assetId", "asset"}};
  const Json app = {{"id", "com.editor"}, {"name", "Editor"}, {"iconPng", nullptr}};
  const Json source = {{"path", Json::array({{{"kind", "app"}, {"id", "com.editor"}}})}};
  const Json rich = {{"kind", "rich"}};
  // In the order of the array form.
  const std::pair<std::string, Json> fields[] = {
      {"id", "id"},
      {"source", "source"},
      {"text", "text"},
      {"image", "image"},
      {"contentType", "contentType"},
      {"subType", "subType"},
      {"files", Json::array({file})},
      {"derivationKind", "kind"},
      {"sourceItemId", "origin"},
      {"sourceLanguage", "from"},
      {"targetLanguage", "to"},
      {"sourceApp", app},
      {"itemSource", source},
      {"richContent", rich},
  };
  // Both forms come from the one table and so cannot drift apart. The object finds its fields by
  // key, while the array depends on the table's order: moving a row breaks the array form alone.
  Json as_object = Json::object();
  Json as_array = Json::array();
  for (const auto& [key, value] : fields) {
    as_object[key] = value;
    as_array.push_back(value);
  }

  items_store_sqlite::NewItem expected;
  expected.id = "id";
  expected.source = "source";
  expected.text = "text";
  expected.image = "image";
  expected.content_type = "contentType";
  expected.sub_type = "subType";
  expected.files = {{"n.txt", "text/plain", 7, "asset"}};
  expected.derivation_kind = "kind";
  expected.source_item_id = "origin";
  expected.source_language = "from";
  expected.target_language = "to";
  expected.source_app = items_store_sqlite::SourceApp{"com.editor", "Editor", std::nullopt};
  expected.item_source = items_store_sqlite::ItemSource::from_value(source).value();
  expected.rich_content = rich;

  for (const Json& given : {as_object, as_array}) {
    // Decoding has two stages with different errors: read_create_item checks the shape of the JSON
    // and fails with a plain string, then new_item_from builds the store's input and fails with an
    // error that holds a message.
    auto read = read_create_item(given);
    ASSERT_TRUE(read) << read.error();
    auto item = new_item_from(std::move(*read));
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_EQ(*item, expected) << given.dump();
  }
}

// An observed source needs clipboard integration on, and its whole path must be allowed: app nodes
// need attribution, website nodes the website switch. An app and a website with attribution off
// are refused although the website alone would pass. A device node is refused with the three
// switches on. Sources without the observed basis pass with the switches off, but the bare number
// 5 is refused.
TEST_F(Commands, ItemSourceGate) {
  const Json app_node = {{"kind", "app"}, {"id", "com.editor"}};
  const Json site_node = {{"kind", "website"}, {"id", "example.com"}};
  const Json other_node = {{"kind", "device"}, {"id", "x"}};
  auto observed = [](std::vector<Json> nodes) { return Json{{"version", 1}, {"basis", "observed"}, {"path", nodes}}; };
  struct Case {
    Json source;
    bool integration, attribution, website;
    bool passes;
  };
  const Case cases[] = {
      {observed({app_node}), false, true, true, false},
      {observed({app_node}), true, false, true, false},
      {observed({app_node}), true, true, false, true},
      {observed({site_node}), true, false, true, true},
      {observed({site_node}), false, true, true, false},
      {observed({site_node}), true, true, false, false},
      {observed({app_node, site_node}), true, false, true, false},
      {observed({app_node, site_node}), true, true, true, true},
      {observed({other_node}), true, true, true, false},
      {Json{{"path", {app_node}}}, false, false, false, true},
      {Json{{"version", 1}, {"basis", "declared"}, {"path", {other_node}}}, false, false, false, true},
      {Json(5), true, true, true, false},
  };
  // Gives the cases their own ids, g0 to g11, so that an item stored by an earlier case cannot
  // affect the answer of a later one.
  int n = 0;
  for (const auto& c : cases) {
    // The switches outlast a call, so the three are set anew for each case, including those that
    // do not matter to it.
    app_state()->set_clipboard_integration_enabled(c.integration);
    app_state()->set_source_attribution_enabled(c.attribution);
    app_state()->set_source_website_enabled(c.website);
    Json it = item("g" + std::to_string(n++));
    it["itemSource"] = c.source;
    auto answered = call("items_create", {{"item", it}});
    EXPECT_EQ(answered.ok(), c.passes) << c.source.dump() << " " << answered.text();
    if (!c.passes) {
      // The answer is the same for a switched-off source and a malformed one, so it does not tell
      // the caller which rule refused it.
      EXPECT_EQ(answered.text(), R"({"status":400,"message":"Invalid item source"})");
    }
  }
}

// Creating a tag is silent, while renaming or deleting it sends a reset. The steps form a chain:
// the delete names "Play", which exists only through the rename before it.
TEST_F(Commands, TagAndCollectionNotices) {
  ok("items_create", {{"item", item("a")}});
  EXPECT_TRUE(ok("items_create_tag", {{"tagName", "Work"}}).empty());
  EXPECT_EQ(call("items_create_tag", {{"tagName", "Work"}}).text(), R"({"status":409,"message":"Tag already exists"})");
  EXPECT_EQ(ok("items_rename_tag", {{"from", "Work"}, {"to", "Play"}}), std::vector<std::string>{kReset});
  EXPECT_EQ(ok("items_delete_tag", {{"tagName", "Play"}}), std::vector<std::string>{kReset});
  std::string reply;
  ok("items_list_collections", Json::object(), &reply);
  // The "default" collection is a valid id elsewhere in these tests but is not listed here.
  EXPECT_EQ(reply, "[]");
  // The request may also be a list of values by position, here seven, with null for the ones left
  // out.
  ok("items_create_collection", {{"request", Json::array({id("c"), "C", nullptr, "star", nullptr, nullptr, nullptr})}});
  EXPECT_EQ(ok("items_rename_collection", {{"id", id("c")}, {"name", "D"}}), std::vector<std::string>{kReset});
  // An empty settings object is accepted and announced, whereas null settings are an argument
  // error, as the table of argument errors shows.
  EXPECT_EQ(ok("items_update_collection", {{"id", id("c")}, {"settings", Json::object()}}), std::vector<std::string>{kReset});
  // Puts an item into the collection first, so the delete below is tried on one that is not empty.
  ok("items_move_items", {{"request", {{"collectionId", id("c")}, {"itemIds", {id("a")}}}}});
  EXPECT_EQ(ok("items_delete_collection", {{"id", id("c")}}, &reply), std::vector<std::string>{kReset});
  EXPECT_EQ(reply, "null");
  // The default collection can be neither renamed nor deleted. Both commands get the same
  // arguments; the name is there for the rename, and the delete still answers with its own error.
  for (const char* command : {"items_rename_collection", "items_delete_collection"}) {
    Json args = {{"id", "default"}, {"name", "x"}};
    EXPECT_EQ(call(command, args).text(), R"({"status":400,"message":"Invalid collection"})") << command;
  }
}

TEST_F(Commands, SyncStateAndReset) {
  // Keys are matched by exact case: the capital B is enough to make the key unknown.
  EXPECT_EQ(call("items_sync_get_state", {{"key", "BoundUserId"}}).text(),
            R"({"status":400,"message":"Unknown sync state key BoundUserId"})");
  std::string reply;
  EXPECT_TRUE(ok("items_sync_set_state", {{"key", "pullCursor"}, {"value", "abc"}}).empty());
  ok("items_sync_get_state", {{"key", "pullCursor"}}, &reply);
  EXPECT_EQ(reply, R"("abc")");
  // Writing null clears the value, and reading it back gives null, not an error or the old "abc".
  ok("items_sync_set_state", {{"key", "pullCursor"}, {"value", nullptr}});
  ok("items_sync_get_state", {{"key", "pullCursor"}}, &reply);
  EXPECT_EQ(reply, "null");
  EXPECT_EQ(call("items_sync_changes_since", {{"after", nullptr}, {"limit", 0}}).text(),
            R"({"status":400,"message":"Invalid limit"})");
  ok("items_sync_list_rejected", Json::object(), &reply);
  EXPECT_EQ(reply, "[]");
  EXPECT_TRUE(ok("items_sync_discard_rejected", {{"itemIds", Json::array()}, {"expectedUserId", nullptr}}).empty());
  // Applying remote changes that hold nothing succeeds without a notice, so an idle sync does not
  // make listeners reload.
  EXPECT_TRUE(ok("items_sync_apply_remote",
                 {{"snapshots", Json::array()}, {"collections", Json::array()}, {"removedCollections", Json::array()}})
                  .empty());
  // The reset is announced even though this test has put no items into the store.
  EXPECT_EQ(ok("items_sync_reset_all", {{"preserveRecovery", true}}), std::vector<std::string>{kReset});
}

// The settings start out disabled with nothing saved, and a reset returns them to that state.
TEST_F(Commands, LocalMcpSettings) {
  std::string reply;
  ok("get_local_mcp_settings", Json::object(), &reply);
  EXPECT_EQ(reply, R"({"enabled":false})");
  ok("set_local_mcp_enabled", {{"enabled", true}}, &reply);
  EXPECT_EQ(reply, R"({"enabled":true})");
  ok("get_local_mcp_settings", Json::object(), &reply);
  EXPECT_EQ(reply, R"({"enabled":true})");
  ok("reset_local_mcp_settings", Json::object(), &reply);
  EXPECT_EQ(reply, "null");
  // A second reset in a row, with nothing left to undo, must succeed as well.
  ok("reset_local_mcp_settings", Json::object());
  ok("get_local_mcp_settings", Json::object(), &reply);
  EXPECT_EQ(reply, R"({"enabled":false})");
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next call reads it. A lone brace is unfinished JSON; as it is written behind the
    // service's back, the error below shows that the command reads the file on each call.
    std::ofstream(dir / "data" / "mcp.json") << "{";
  }
  auto bad = call("get_local_mcp_settings");
  ASSERT_TRUE(bad.answer.value.is_string());
  EXPECT_TRUE(bad.answer.value.get<std::string>().starts_with("Failed to read local MCP settings: ")) << bad.text();
  // Both variables have to go for the folder to be unresolvable. The service is already running,
  // so the next call must look them up again and not reuse the folder found earlier.
  env.erase("TESSARON_DATA_DIR");
  env.erase("HOME");
  EXPECT_EQ(call("get_local_mcp_settings").text(), R"("The data directory could not be resolved")");
}

}  // namespace
}  // namespace tessaron::items_service
