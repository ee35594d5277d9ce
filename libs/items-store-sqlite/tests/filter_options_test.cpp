/*
 * Checks the lists of filter choices the store offers for the dimensions types, tags and sources,
 * each with an item count. A request is read from JSON, then checked by the store, which answers
 * with one page of options, the total, a cursor for the next page and the state of the options
 * already selected. The tests cover refusals first, then each dimension, then the effect of
 * collections and of very long tags.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "store_internal.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::outcome;

// Passes on requests that are well formed but out of range, such as a limit of 0; refusing those
// is up to the store.
FilterOptionsRequest req(std::string_view text) { return *read_filter_options_request(*json::parse_strict(text)); }

std::vector<std::string> ids(const std::vector<FilterOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.id);
  return out;
}

class FilterOptions : public testing::StoreTest {};

TEST_F(FilterOptions, RequestChecks) {
  std::string many = "[";
  // Makes 21 entries. Each is a valid collection by itself, so in the collections case it is the
  // number that is refused.
  for (int i = 0; i < 21; ++i) many += std::string(i ? "," : "") + "\"default\"";
  many += "]";
  // Giving both collection and collections is an error even if the list is empty. A cursor must
  // decode to an option that fits the dimension: "tag" is not one of the types, and an empty value
  // is refused as well. The last case is valid and shows that a limit of 100 is allowed.
  const std::pair<std::string, std::string> cases[] = {
      {R"({})", "Invalid filter dimension|400"},
      {R"({"dimension":"Tags"})", "Invalid filter dimension|400"},
      {R"({"dimension":"tags","collection":"default","collections":[]})", "Invalid collection|400"},
      {R"({"dimension":"tags","collection":"x"})", "Invalid collection|400"},
      {R"({"dimension":"tags","collections":)" + many + "}", "Invalid collection|400"},
      {R"({"dimension":"tags","search":")" + std::string(1001, 's') + R"("})", "Invalid search|400"},
      {R"({"dimension":"tags","selected":)" + many + "}", "Invalid selected filter|400"},
      {R"({"dimension":"types","selected":["Text"]})", "Invalid selected filter|400"},
      {R"({"dimension":"sources","selected":["app:"]})", "Invalid selected filter|400"},
      {R"({"dimension":"tags","limit":0})", "Invalid limit|400"},
      {R"({"dimension":"tags","limit":101})", "Invalid limit|400"},
      {R"({"dimension":"tags","cursor":""})", "Invalid cursor|400"},
      {R"({"dimension":"tags","cursor":"abc="})", "Invalid cursor|400"},
      {R"({"dimension":"types","cursor":")" + filter_options::encode_cursor("tag") + R"("})", "Invalid cursor|400"},
      {R"({"dimension":"tags","cursor":")" + filter_options::encode_cursor("") + R"("})", "Invalid cursor|400"},
      {R"({"dimension":"tags","limit":100,"selected":["a"],"collection":"default"})", ""},
  };
  for (const auto& [r, expected] : cases) EXPECT_EQ(outcome(store().get_filter_options(req(r))), expected) << r;
  // Wrong JSON types fail in the reader already. A limit written as 2.0 is among them, although
  // its value is whole.
  EXPECT_FALSE(read_filter_options_request(*json::parse_strict(R"({"dimension":null})")));
  EXPECT_FALSE(read_filter_options_request(*json::parse_strict(R"({"selected":null})")));
  EXPECT_FALSE(read_filter_options_request(*json::parse_strict(R"({"limit":2.0})")));
}

// Types without items stay in the list with a count of 0, so the six keep their fixed places.
TEST_F(FilterOptions, TypesAlwaysListSixInOrder) {
  NewItem code = text_item("a");
  code.content_type = "code";
  ASSERT_TRUE(store().create_item(code));
  auto page = store().get_filter_options(req(R"({"dimension":"types"})"));
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->options), (std::vector<std::string>{"text", "code", "image", "link", "files", "rich_content"}));
  EXPECT_EQ(page->options[1].count, 1U);
  EXPECT_EQ(page->options[0].count, 0U);
  // The search ignores case, and "te" occurs both in "text" and in "rich_content". The total
  // counts the matches, not all six types.
  auto searched = store().get_filter_options(req(R"({"dimension":"types","search":"TE"})"));
  EXPECT_EQ(ids(searched->options), (std::vector<std::string>{"text", "rich_content"}));
  EXPECT_EQ(searched->total_options, 2U);
  // The cursor holds the last option seen and the page starts after it, which leaves only the
  // sixth type.
  auto after = store().get_filter_options(req(R"({"dimension":"types","cursor":")" +
                                              filter_options::encode_cursor("files") + R"("})"));
  EXPECT_EQ(ids(after->options), (std::vector<std::string>{"rich_content"}));
}

TEST_F(FilterOptions, TagsPageWithACursor) {
  create("a");
  for (int i = 0; i < 51; ++i) {
    // The leading zero makes alphabetical order agree with numeric order, so "t50" is certain to
    // be last.
    const std::string tag = std::string("t") + (i < 10 ? "0" : "") + std::to_string(i);
    ASSERT_TRUE(store().attach_tag(id("a"), tag));
  }
  ASSERT_TRUE(store().create_tag("unused"));
  // A blank search acts as none, and without a limit a page holds 50 options. The tag "unused" is
  // on no item and so is not counted: the total is 51, not 52.
  auto first = store().get_filter_options(req(R"({"dimension":"tags","search":"  "})"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->options.size(), 50U);
  EXPECT_EQ(first->total_options, 51U);
  ASSERT_TRUE(first->next_cursor);
  auto second = store().get_filter_options(req(R"({"dimension":"tags","cursor":")" + *first->next_cursor + R"("})"));
  EXPECT_EQ(ids(second->options), (std::vector<std::string>{"t50"}));
  EXPECT_FALSE(second->next_cursor);
  EXPECT_EQ(second->total_options, 51U);
  // The search narrows the options to "t00" through "t09", which makes 10. The selected list
  // ignores the search and answers entry by entry in request order, so the repeated "t50" appears
  // twice and "unused" is included with a count of 0.
  auto selected = store().get_filter_options(req(R"({"dimension":"tags","search":"t0","selected":["t50","unused","t50"]})"));
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->total_options, 10U);
  EXPECT_EQ(json::dump(to_json(selected->selected[1])), R"({"id":"unused","label":"unused","count":0,"iconPng":null})");
  EXPECT_EQ(selected->selected[0].count, 1U);
  EXPECT_EQ(selected->selected.size(), 3U);
}

TEST_F(FilterOptions, SourcesTakeNameAndIconFromTheNewestItem) {
  const std::string icon = "data:image/png;base64,iVBORw0KGgo";
  NewItem older = text_item("a");
  older.source_app = SourceApp{"com.app", "Old Name", icon};
  ASSERT_TRUE(store().create_item(older));
  clock->advance(1);
  NewItem newer = text_item("b");
  newer.source = "mcp";
  newer.source_app = SourceApp{"com.app", "New", std::nullopt};
  ASSERT_TRUE(store().create_item(newer));
  // Takes name and icon away from the newest item, while the older one still has both. The label
  // must then fall back to the app ID and the icon to null, not to the older values.
  ASSERT_TRUE(store::run(db(), "UPDATE items SET source_app = '{\"id\":\"com.app\",\"iconPng\":null}' WHERE id = ?", id("b")));
  auto page = store().get_filter_options(req(R"({"dimension":"sources","selected":["app:com.gone"]})"));
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->options.size(), 3U);
  EXPECT_EQ(json::dump(to_json(page->options[0])), R"({"id":"app:com.app","label":"com.app","count":2,"iconPng":null})");
  // An item counts under its app and under its origin, so two items give three options here.
  EXPECT_EQ(ids(page->options), (std::vector<std::string>{"app:com.app", "origin:clipboard", "origin:mcp"}));
  // A selected source without items is still returned, labelled with its ID minus the "app:"
  // prefix.
  EXPECT_EQ(page->selected[0].label, "com.gone");
  EXPECT_EQ(page->selected[0].count, 0U);
}

TEST_F(FilterOptions, ScopeNarrowsCounts) {
  create("a");
  create("b");
  insert_collection(id("col"), "owner");
  put_in_collection(id("a"), id("col"));
  ASSERT_TRUE(store().attach_tag(id("a"), "t"));
  ASSERT_TRUE(store().attach_tag(id("b"), "t"));
  auto all = store().get_filter_options(req(R"({"dimension":"tags"})"));
  EXPECT_EQ(all->options[0].count, 2U);
  auto scoped = store().get_filter_options(req(R"({"dimension":"tags","collection":")" + id("col") + R"("})"));
  EXPECT_EQ(scoped->options[0].count, 1U);
  // "b" was never put in a collection and so belongs to "default"; the two scopes together count 1
  // + 1 = 2.
  auto both = store().get_filter_options(req(R"({"dimension":"tags","collections":["default",")" + id("col") + R"("]})"));
  EXPECT_EQ(both->options[0].count, 2U);
}

TEST_F(FilterOptions, LongTagsAreDropped) {
  create("a");
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += emoji;  // 200 characters, 400 UTF-16 units
  // attach_tag accepts both long tags, so it is the options page that has to leave them out.
  ASSERT_TRUE(store().attach_tag(id("a"), wide));
  ASSERT_TRUE(store().attach_tag(id("a"), std::string(257, 'x')));
  ASSERT_TRUE(store().attach_tag(id("a"), "ok"));
  auto page = store().get_filter_options(req(R"({"dimension":"tags"})"));
  EXPECT_EQ(ids(page->options), (std::vector<std::string>{"ok"}));
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
