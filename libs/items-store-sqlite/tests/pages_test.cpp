/*
 * Exercises reading the history in pages: the request and cursor checks, walking by cursor or by
 * page number, totals, filters and the counters that tell a client something changed. Requests and
 * filters are written as JSON and pass through the real readers, so each case covers reading as
 * well as the query behind it. Items come from a fixture with a manual clock; time moves only when
 * a test advances it, which makes order and ties exact. Where the store's own calls cannot produce
 * a state, raw SQL or a second connection to the same file does.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.hpp"
#include "predicate.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/cursor.hpp"
#include "tessaron/text/base64.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::outcome;

json::Value parse(std::string_view text) { return *json::parse_strict(text); }
ItemsFilter filter(std::string_view text) { return *read_items_filter(parse(text)); }
// Like the two helpers above, it unwraps unchecked and is only for text the reader accepts. A
// limit of 0 does pass the reader; get_items_page is what refuses it.
PageRequest request(std::string_view text) { return *read_page_request(parse(text)); }

// Cursors use the URL-safe alphabet without padding. Encoding in exactly this form lets a test
// reach the checks on a cursor's content instead of failing on its spelling.
std::string b64url(std::string_view bytes) {
  return text::base64_encode(bytes, text::Base64Alphabet::UrlSafe, text::Base64Padding::Forbidden);
}

class Paging : public testing::StoreTest {
 protected:
  // Creates n items one millisecond apart, ids "p00".., the newest last.
  void make(int n) {
    for (int i = 0; i < n; ++i) {
      // The leading zero makes ids sort like numbers, "p09" before "p10", and keeps the tag at
      // three characters as long as n is at most 100.
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      create("p" + number, "text " + std::to_string(i));
      clock->advance(1);
    }
  }
  std::vector<std::string> ids(const ItemsPage& page) {
    std::vector<std::string> out;
    // A full id is longer than its tag, and a short tag is filled up: "cc" shows as "cc_". Items
    // therefore need tags that differ within their first three characters.
    for (const auto& item : page.items) out.push_back(item.id.substr(0, 3));
    return out;
  }
};

TEST_F(Paging, RequestReaderRefusesNonIntegers) {
  EXPECT_FALSE(read_page_request(parse(R"({"limit":2.0})")));
  EXPECT_FALSE(read_page_request(parse(R"({"page":"1"})")));
  EXPECT_FALSE(read_page_request(parse(R"({"cursor":5})")));
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. It is refused
  // while reading, before any range check on page numbers.
  EXPECT_FALSE(read_page_request(parse(R"({"page":9223372036854775808})")));
  auto r = read_page_request(parse(R"({"cursor":null,"page":null,"limit":null,"other":1})"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->cursor || r->page || r->limit);
}

// An empty expected string means success. Limits run from 1 to 16 and pages from 1 to 100000, and
// the checks go limit, page, cursor: when several are wrong, the first in that order is reported.
// An empty cursor counts as no cursor.
TEST_F(Paging, ChecksInOrder) {
  // The encoded cursors fail for a missing id, an id with a space and a date that does not exist,
  // 30 February. The one that passes shows that colons and dots are fine in an id and that an
  // extra key is ignored.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"limit":0})", "Invalid limit|400"},
      {R"({"limit":17})", "Invalid limit|400"},
      {R"({"limit":-1})", "Invalid limit|400"},
      {R"({"page":0})", "Invalid page|400"},
      {R"({"page":100001})", "Invalid page|400"},
      {R"({"page":100000})", ""},
      {R"({"cursor":""})", ""},
      {R"({"cursor":"abc="})", "Invalid cursor|400"},
      {R"({"cursor":"ab+/"})", "Invalid cursor|400"},
      {R"({"cursor":")" + b64url(R"({"updatedAt":"2024-01-01T00:00:00.000Z"})") + R"("})", "Invalid cursor|400"},
      {R"({"cursor":")" + b64url(R"({"updatedAt":"2024-01-01T00:00:00.000Z","id":"a b"})") + R"("})", "Invalid cursor|400"},
      {R"({"cursor":")" + b64url(R"({"updatedAt":"2024-02-30T00:00:00.000Z","id":"a"})") + R"("})", "Invalid cursor|400"},
      {R"({"cursor":")" + b64url(R"({"updatedAt":"2024-01-01T00:00:00.000Z","id":"a:b.c","x":1})") + R"("})", ""},
      {R"({"limit":0,"page":0,"cursor":"="})", "Invalid limit|400"},
      {R"({"page":0,"cursor":"="})", "Invalid page|400"},
  };
  for (const auto& [req, expected] : cases) {
    EXPECT_EQ(outcome(store().get_items_page(request(req), ItemsFilter{})), expected) << req;
  }
  // Both the limit and the tag are bad here, and the tag is the one reported, so the filter is
  // judged before the request.
  EXPECT_EQ(outcome(store().get_items_page(request(R"({"limit":0})"), filter(R"({"tags":[""]})"))), "Invalid tag|400");
}

TEST_F(Paging, KeysetPagesNeitherLoseNorRepeat) {
  // One more than the default page size of 16, so the first page shows p16 down to p01 and leaves
  // exactly p00 for the second.
  make(17);
  auto first = store().get_items_page(request("{}"), ItemsFilter{});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->items.size(), 16U);
  EXPECT_EQ(first->items.front().id.substr(0, 3), "p16");
  EXPECT_FALSE(first->total_count);
  ASSERT_TRUE(first->next_cursor);
  auto position = cursor::decode(*first->next_cursor);
  ASSERT_TRUE(position);
  // The cursor names the last item shown, not the first one still to come; the next page starts
  // strictly after it.
  EXPECT_EQ(position->id.substr(0, 3), "p01");
  // Something new arriving meanwhile does not shift the next page.
  create("new");
  // The cursor wins over the page number given with it: page 3 of this list would be empty.
  // Skipping 16 rows by offset would also repeat p01, because the new item has pushed everything
  // down by one.
  auto second = store().get_items_page(request(R"({"cursor":")" + *first->next_cursor + R"(","page":3})"), ItemsFilter{});
  ASSERT_TRUE(second);
  EXPECT_EQ(ids(*second), (std::vector<std::string>{"p00"}));
  EXPECT_FALSE(second->next_cursor);
  EXPECT_FALSE(second->total_count);
  EXPECT_TRUE(json::dump(to_json(*second)).ends_with(R"(],"nextCursor":null,"totalCount":null,"pagesCount":null})"));
}

TEST_F(Paging, PageNumbersCountTotals) {
  make(17);
  auto p1 = store().get_items_page(request(R"({"page":1})"), ItemsFilter{});
  ASSERT_TRUE(p1);
  // Asking by page number brings the totals: 17 items at 16 a page round up to 2 pages.
  EXPECT_EQ(p1->total_count, 17U);
  EXPECT_EQ(p1->pages_count, 2U);
  auto p2 = store().get_items_page(request(R"({"page":2})"), ItemsFilter{});
  EXPECT_EQ(ids(*p2), (std::vector<std::string>{"p00"}));
  // All eight matches fit on one page, so there is no next cursor even though the limit is set
  // explicitly.
  auto exact = store().get_items_page(request(R"({"page":1,"limit":16})"), filter(R"({"search":"text 1"})"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->total_count, 8U);  // text 1, text 10..16
  EXPECT_FALSE(exact->next_cursor);
  auto none = store().get_items_page(request(R"({"page":1})"), filter(R"({"search":"absent"})"));
  EXPECT_EQ(none->total_count, 0U);
  EXPECT_EQ(none->pages_count, 0U);
  EXPECT_EQ(json::dump(to_json(*none)), R"({"items":[],"nextCursor":null,"totalCount":0,"pagesCount":0})");
  // The range covers every item, so the missing total comes from a range being present, not from
  // what it selects. get_items_total still answers for a filter with a range, as a later test
  // shows.
  auto ranged = store().get_items_page(request(R"({"page":1})"), filter(R"({"range":{"since":"1970-01-01T00:00:00.000Z"}})"));
  EXPECT_FALSE(ranged->total_count);
  EXPECT_EQ(*store().get_items_total(ItemsFilter{}), 17U);
}

// The page's text written straight from its rows is, byte for byte, the
// tree's text as the page's channel carries it: for every kind of value an
// item holds, read back from the file.
TEST_F(Paging, PageTextIsTheTreesTextForEveryKindOfValue) {
  // The explicit length, 6 + 1 + 5 = 12, keeps the zero byte and what follows it; built from the
  // literal alone, the string would end at "before".
  const std::string nul_text("before\0after", 12);
  create("plain", "plain words only");
  create("escapes", "quote \" backslash \\ slash / \b\f\n\r\t \x01 \x1f \x7f end");
  create("unicode", "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF");
  create("nul", nul_text);
  clock->advance(1);

  NewItem full = text_item("full", "see \xE2\x86\x92 https://example.com/?a=\"1\"");
  full.image = "asset://image \xC3\xA9";
  full.content_type = "code";
  full.sub_type = "rust";
  full.files = std::vector<ItemFile>{{"r\xC3\xA9sum\xC3\xA9 \"1\".pdf", "application/pdf", 12345, "asset-1"},
                                     {"no type", std::nullopt, 0, "asset-2"}};
  full.derivation_kind = "translated_text";
  full.source_item_id = id("plain");
  full.source_language = "fr";
  full.target_language = "\xE6\x97\xA5\xE6\x9C\xAC";
  full.source_app = SourceApp{"com.example.editor", "Editor \xE2\x9C\x8E", "data:image/png;base64,iVBORw0KGgoAAAA"};
  full.item_source = *ItemSource::from_value(*json::parse_strict(
      R"({"version":1,"basis":"observed","path":[{"kind":"app","id":"com.example.editor","name":"Editor"},)"
      R"({"kind":"website","id":"https://example.com/\"q\""}]})"));
  auto created = store().create_item(full);
  ASSERT_TRUE(created) << created.error().text();
  clock->advance(1);

  NewItem bare;
  bare.id = id("bare");
  bare.source = "manual";
  bare.image = "asset://only-an-image";
  bare.source_app = SourceApp{"app", "App", std::nullopt};
  ASSERT_TRUE(store().create_item(bare));

  ASSERT_TRUE(store().attach_tag(id("full"), "w\xC3\xB6rk"));
  ASSERT_TRUE(store().attach_tag(id("full"), "a \"quoted\" tag"));
  ASSERT_TRUE(store().attach_tag(id("plain"), "work"));
  insert_collection(id("coll"), "owner");
  put_in_collection(id("full"), id("coll"));
  // Values only a peer's sync or an older build leave behind: rich content
  // with keys out of order, fractions and escapes, a contributor, and a text
  // that is not valid UTF-8.
  ASSERT_TRUE(db().exec("UPDATE items SET contributor_email = 'a\u00e9@example.com', rich_content = "
                        "'{\"z\":1.5,\"a\":[true,null,-3,1e300,\"\\u0000\\ud83d\\ude00\"],\"m\":{\"y\":\"\\\"\",\"b\":0.1}}' "
                        "WHERE id = '" + id("full") + "'"));
  // After "ok " come C3 FF, a lead byte without its continuation, and E2 82, a three-byte
  // character cut short. The cast keeps the bytes as they are, so the column holds text that is
  // not UTF-8.
  ASSERT_TRUE(db().exec("UPDATE items SET text = CAST(X'6F6B20C3FF20E282' AS TEXT) WHERE id = '" + id("bare") + "'"));

  // The reference form: build the whole JSON tree, then write it as ASCII. ascii_text must give
  // the same bytes, so a field added to one has to be added to the other.
  const auto through_tree = [](const ItemsPage& page) {
    std::string out;
    json::append_ascii(out, to_json(page));
    return out;
  };
  // With six items these give a page that has a successor, a page holding everything, a last page
  // of two and an empty page past the end, so both forms of the closing cursor and totals are
  // compared.
  const char* requests[] = {R"({"limit":3})", R"({"page":1})", R"({"page":2,"limit":4})", R"({"page":9})"};
  for (const char* text : requests) {
    auto page = store().get_items_page(request(text), ItemsFilter{});
    ASSERT_TRUE(page) << text << ": " << page.error().text();
    EXPECT_EQ(ascii_text(*page), through_tree(*page)) << text;
  }

  // The page did hold what the rows were given.
  auto all = store().get_items_page(request(R"({"page":1})"), ItemsFilter{});
  ASSERT_TRUE(all);
  // Two writers that both dropped a value would still agree, so from here on the items themselves
  // are checked.
  ASSERT_EQ(all->items.size(), 6U);
  const auto item_of = [&](std::string_view tag) -> const Item& {
    // The search result is used unchecked, so the tag must be one created above. The reference
    // points into the page and lasts only as long as it does.
    return *std::find_if(all->items.begin(), all->items.end(), [&](const Item& i) { return i.id == id(tag); });
  };
  const Item& bare_item = item_of("bare");
  const Item& full_item = item_of("full");
  EXPECT_EQ(bare_item.text, std::string("ok \xC3\xFF \xE2\x82"));
  EXPECT_TRUE(bare_item.tags.empty());
  EXPECT_EQ(full_item.collection_id, id("coll"));
  EXPECT_EQ(full_item.tags.size(), 2U);
  EXPECT_TRUE(full_item.rich_content && full_item.rich_content->contains("m"));
  EXPECT_TRUE(full_item.item_source && full_item.files && full_item.contributor_email && full_item.content_type);
  EXPECT_EQ(item_of("nul").text, nul_text);
  const std::string written = ascii_text(*all);
  EXPECT_TRUE(written.find("\\ufffd") != std::string::npos) << written;  // the broken text, replaced
  // Everything beyond printable ASCII has to be escaped, the delete character 0x7F included. Bytes
  // from 0x80 up fail whether char is signed or not.
  EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
}

// The clock stands still, so all three items share one time and the id decides. The cursor has to
// carry the id as well: with the time alone, the second page would either lose aa or repeat cc and
// bb.
TEST_F(Paging, EqualTimesOrderByIdDescendingAcrossABoundary) {
  create("aa");
  create("bb");
  create("cc");
  auto first = store().get_items_page(request(R"({"limit":2})"), ItemsFilter{});
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"cc_", "bb_"}));
  auto second = store().get_items_page(request(R"({"limit":2,"cursor":")" + *first->next_cursor + R"("})"), ItemsFilter{});
  EXPECT_EQ(ids(*second), (std::vector<std::string>{"aa_"}));
}

TEST_F(Paging, FilterMeanings) {
  create("t1", "Hello world");
  create("t2", "hello 100% sure");
  NewItem app = text_item("t3", "from app");
  app.source_app = SourceApp{"com.editor", "Editor", std::nullopt};
  ASSERT_TRUE(store().create_item(app));
  NewItem manual = text_item("t4", "typed");
  manual.source = "manual";
  manual.content_type = "code";
  ASSERT_TRUE(store().create_item(manual));
  ASSERT_TRUE(store().attach_tag(id("t1"), "greeting"));
  ASSERT_TRUE(store().attach_tag(id("t1"), "x"));
  ASSERT_TRUE(store().attach_tag(id("t2"), "x"));
  insert_collection(id("col"), "owner");
  // The last argument marks the collection as removed. An item left in it counts as part of the
  // default collection.
  insert_collection(id("dead"), "owner", true);
  put_in_collection(id("t1"), id("col"));
  put_in_collection(id("t2"), id("dead"));
  // The manual clock's starting time, which all four items share because nothing advances it.
  // Every expected list is therefore in descending id order.
  const std::string now = "2023-11-14T22:13:20.000Z";
  // Search is case-sensitive here, takes % literally, treats a lone * as everything and also looks
  // at tag names ("greet" finds t1). Several tags must all be present, while several sources or
  // collections are alternatives. Both ends of a range are inclusive, since since and before equal
  // to the items' time still match. Asking for the removed collection itself finds nothing.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"search":"Hello"})", {"t1_"}},
      {R"({"search":"%"})", {"t2_"}},
      {R"({"search":"*"})", {"t4_", "t3_", "t2_", "t1_"}},
      {R"({"search":"greet"})", {"t1_"}},
      {R"({"tags":["x","greeting"]})", {"t1_"}},
      {R"({"tags":["x"]})", {"t2_", "t1_"}},
      {R"({"sources":[{"kind":"app","id":"com.editor"},{"kind":"origin","id":"manual"}]})", {"t4_", "t3_"}},
      {R"({"types":["code"]})", {"t4_"}},
      {R"({"range":{"since":")" + now + R"(","before":")" + now + R"("}})", {"t4_", "t3_", "t2_", "t1_"}},
      {R"({"range":{"before":"2023-11-14T22:13:19.999Z"}})", {}},
      {R"({"collection":{"id":"default"}})", {"t4_", "t3_", "t2_"}},
      {R"({"collections":[{"id":")" + id("dead") + R"("}]})", {}},
      {R"({"collections":[{"id":")" + id("col") + R"("},{"id":"default"}]})", {"t4_", "t3_", "t2_", "t1_"}},
  };
  for (const auto& [f, expected] : cases) {
    auto page = store().get_items_page(request("{}"), filter(f));
    ASSERT_TRUE(page) << f << ": " << page.error().text();
    EXPECT_EQ(ids(*page), expected) << f;
  }
  auto tagged = store().get_items_page(request("{}"), filter(R"({"tags":["x"]})"));
  // The filter names only x, but the item still comes with its complete tag list.
  EXPECT_EQ(tagged->items.back().tags, (std::vector<std::string>{"greeting", "x"}));
}

// The filter reader lets these values through, as the unchecked unwrap in filter() requires. It is
// building the predicate that turns them into 400 errors.
TEST_F(Paging, PredicateRefusesWhatTheRulesWouldRefuse) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"types":["Text"]})", "Invalid type|400"},
      {R"({"range":{"since":"x"}})", "Invalid since|400"},
      {R"({"range":{"before":"x"}})", "Invalid before|400"},
      {R"({"collection":"default"})", "Invalid collection|400"},
  };
  for (const auto& [f, expected] : cases) EXPECT_EQ(outcome(store::filter_predicate(filter(f))), expected) << f;
}

TEST_F(Paging, HiddenArrivalsAndMarks) {
  EXPECT_EQ(*store().arrival_mark(), 0U);
  EXPECT_EQ(*store().get_earliest_created_at(), std::nullopt);
  create("a");
  // The mark is the arrival number of the newest item, so the counts below cover only what arrives
  // after this point.
  const std::uint64_t mark = *store().arrival_mark();
  EXPECT_EQ(mark, 1U);
  EXPECT_EQ(*store().get_earliest_created_at(), "2023-11-14T22:13:20.000Z");
  const ItemsFilter code_only = filter(R"({"types":["code"]})");
  EXPECT_EQ(*store().count_hidden_arrivals(code_only, mark), 0U);
  create("b");
  EXPECT_EQ(*store().count_hidden_arrivals(code_only, mark), 1U);
  NewItem code = text_item("c");
  code.content_type = "code";
  ASSERT_TRUE(store().create_item(code));
  // The new item passes the filter and will be seen in the list, so it is not a hidden arrival;
  // the count stays at the one text item.
  EXPECT_EQ(*store().count_hidden_arrivals(code_only, mark), 1U);
  // The largest unsigned value does not fit SQLite's signed integers and would turn into -1 if
  // merely cast, making every item count as newer. The answer has to be 0.
  EXPECT_EQ(*store().count_hidden_arrivals(code_only, UINT64_MAX), 0U);
  // An app source against items without an app comes out NULL: hidden.
  EXPECT_EQ(*store().count_hidden_arrivals(filter(R"({"sources":[{"kind":"app","id":"x"}]})"), mark), 2U);
  // Outside the scope nothing counts.
  insert_collection(id("col"), "owner");
  // Mark 0 takes in all three items, yet none is in this collection, so none counts as hidden from
  // it.
  EXPECT_EQ(*store().count_hidden_arrivals(filter(R"({"collection":{"id":")" + id("col") + R"("}})"), 0), 0U);
}

// An item whose application record is not JSON (written by another
// client) matches no application filter and keeps the filter's pages and
// totals answering, in every scope and with a date range.
TEST_F(Paging, AnApplicationRecordThatIsNoJsonNeitherMatchesNorBreaksAnApplicationFilter) {
  NewItem app = text_item("a1", "from app");
  app.source_app = SourceApp{"com.editor", "Editor", std::nullopt};
  ASSERT_TRUE(store().create_item(app));
  create("b1", "odd app");
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  // SQLite's JSON functions raise an error on malformed text instead of giving NULL, so a single
  // row like this can fail a whole query unless it is guarded.
  ASSERT_TRUE(other->exec("UPDATE items SET source_app = 'not json {' WHERE id = '" + id("b1") + "'"));
  const char* const filters[] = {
      R"({"sources":[{"kind":"app","id":"com.editor"}]})",
      R"({"sources":[{"kind":"app","id":"com.editor"}],"collection":{"id":"default"}})",
      R"({"sources":[{"kind":"app","id":"com.editor"}],"range":{"since":"2000-01-01T00:00:00.000Z"}})",
  };
  // Page and total are both asked, since each must get past the broken row. The result stays at a1
  // alone, with a total of 1.
  for (const char* f : filters) {
    auto page = store().get_items_page(request("{}"), filter(f));
    ASSERT_TRUE(page) << f << ": " << page.error().text();
    EXPECT_EQ(ids(*page), std::vector<std::string>{"a1_"}) << f;
    auto total = store().get_items_total(filter(f));
    ASSERT_TRUE(total) << f << ": " << total.error().text();
    EXPECT_EQ(*total, 1U) << f;
  }
}

TEST_F(Paging, DataVersionMovesWhenAnotherConnectionCommits) {
  const std::int64_t before = *store().data_version();
  create("a");
  // The store's own commit leaves the number alone, so a change in it points to another writer.
  // Only inequality is tested below, because SQLite gives the value itself no meaning.
  EXPECT_EQ(*store().data_version(), before);
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other->exec("INSERT INTO tags (name) VALUES ('z')"));
  EXPECT_NE(*store().data_version(), before);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
