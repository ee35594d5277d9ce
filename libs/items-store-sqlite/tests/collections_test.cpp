/*
 * Checks collections from their JSON records up to the rows in the database: the readers and the
 * writer on their own, then email normalisation, then create, update, rename, list and delete
 * through a store. Store tests build their input by sending JSON through settings(), call the
 * store, and compare both the returned record and the raw columns read by SQL. Failures are
 * compared as "message|status" text. The fixture clock stands at 1700000000000 until a test
 * advances it, so timestamps and revs can be compared exactly.
 */
#include <gtest/gtest.h>

#include <set>

#include "store_fixture.hpp"
#include "store_internal.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::outcome;

// The result is dereferenced unchecked, so callers have to pass well-formed JSON.
json::Value parse(std::string_view text) { return *json::parse_strict(text); }

// Also unchecked, so the reader must accept the text. Input that the reader itself refuses is
// tested by calling read_collection_settings directly.
CollectionSettings settings(std::string_view json_text) { return *read_collection_settings(parse(json_text)); }

// Counts units, not bytes: 50 times a four-byte emoji gives 200 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Compares the dumped text, so key order counts as well as content. An unset owner is written as
// null, while an unset icon, canManage or audience gets no key at all.
TEST(CollectionRecords, WriterLeavesOutAbsentOptionalKeys) {
  Collection c;
  c.id = "c";
  c.name = "N";
  c.visibility = "private";
  c.role = "owner";
  c.created_at = 1;
  c.updated_at = 2;
  EXPECT_EQ(json::dump(to_json(c)),
            R"({"id":"c","name":"N","color":"violet","ownerId":null,"ownerEmail":null,"visibility":"private",)"
            R"("role":"owner","members":[],"createdAt":1,"updatedAt":2})");
  c.icon = CollectionIcon::BookOpen;
  // False is a value here, not an absence, so canManage must now appear in the output.
  c.can_manage = false;
  // The unset optional in the middle leaves no key behind, but the empty last list is still
  // written, as "groupNames":[].
  c.audience = CollectionAudience{"group", "viewer", std::nullopt, {"g1"}, {}};
  c.members = {{"a@b.c", "editor"}};
  EXPECT_EQ(json::dump(to_json(c)),
            R"({"id":"c","name":"N","color":"violet","icon":"book-open","ownerId":null,"ownerEmail":null,)"
            R"("visibility":"private","role":"owner","canManage":false,)"
            R"("audience":{"kind":"group","role":"viewer","groupIds":["g1"],"groupNames":[]},)"
            R"("members":[{"email":"a@b.c","role":"editor"}],"createdAt":1,"updatedAt":2})");
}

TEST(CollectionRecords, Readers) {
  // A missing groupIds reads as an empty list, whereas an explicit null is refused. For
  // enterpriseId null is allowed and means unset.
  EXPECT_TRUE(read_collection_audience(parse(R"({"kind":"k","role":"r"})"))->group_ids.empty());
  EXPECT_FALSE(read_collection_audience(parse(R"({"kind":"k","role":"r","groupIds":null})")));
  EXPECT_EQ(read_collection_audience(parse(R"({"kind":"k","role":"r","enterpriseId":null})"))->enterprise_id, std::nullopt);
  // The unknown key "name" is skipped; a missing role, just below, is an error.
  EXPECT_EQ(*read_collection_member(parse(R"({"email":"e","role":"viewer","name":"x"})")),
            (CollectionMember{"e", "viewer"}));
  EXPECT_FALSE(read_collection_member(parse(R"({"email":"e"})")));
  // Color and icon are matched against their known names while reading. Visibility is not:
  // "Shared" gets through the reader and is refused later by the store, as CreateRefusals shows.
  EXPECT_FALSE(read_collection_settings(parse(R"({"color":"Blue"})")));
  EXPECT_FALSE(read_collection_settings(parse(R"({"icon":"rocket"})")));
  // Null reads the same as a missing key, so this update would change no field.
  auto empty = read_collection_settings(parse(R"({"name":null,"icon":null})"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->name || empty->icon || empty->color || empty->visibility || empty->members || empty->owner_email);
  EXPECT_TRUE(members_from_column("[]")->empty());
  // A repeated key in the stored column is a Json error; neither of the two emails wins.
  EXPECT_EQ(members_from_column(R"([{"email":"a","email":"b","role":"r"}])").error().kind(), StoreError::Kind::Json);
}

TEST(NormalizeEmail, Limits) {
  const std::string label63 = repeat("d", 63);
  struct Case {
    std::string input;
    std::string expected;  // empty: refused
  };
  // Each limit is tried on both sides: 64 bytes before the @ pass and 65 fail, a domain label of
  // 63 passes and one of 64 fails. A domain needs no dot, so "a@localhost" is accepted, but empty
  // labels, a leading hyphen, an underscore and bytes outside ASCII are refused.
  const Case cases[] = {
      {"  Ann.Lee@Example.COM ", "ann.lee@example.com"},
      {repeat("a", 64) + "@x.io", repeat("a", 64) + "@x.io"},
      {repeat("a", 65) + "@x.io", ""},
      {"a@" + label63 + ".io", "a@" + label63 + ".io"},
      {"a@" + label63 + "d.io", ""},
      {"a@localhost", "a@localhost"},
      {".a@x.io", ""},
      {"a.@x.io", ""},
      {"a..b@x.io", ""},
      {"a@-x.io", ""},
      {"a@x_y.io", ""},
      {"a@x..io", ""},
      {"a@x.io@y", ""},
      {"noat", ""},
      {"\xC3\xA9@x.io", ""},
      {"o'brien+tag@x.io", "o'brien+tag@x.io"},
  };
  for (const auto& c : cases) {
    auto r = store::normalize_email(c.input);
    if (c.expected.empty()) {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(testing::failure(r.error()), "Invalid collection email|400");
    } else {
      ASSERT_TRUE(r) << c.input;
      EXPECT_EQ(*r, c.expected);
    }
  }
  // 254 bytes in all pass, 255 fail.
  const std::string domain = repeat("d", 60) + "." + repeat("d", 60) + "." + repeat("d", 60) + ".";
  // The 65 is the local part plus the @, and domain is 3 * 61 = 183 bytes, so the last label gets
  // 254 - 65 - 183 = 6 letters. One more letter makes it 7, far below the label limit, so the
  // refusal of 255 bytes can come only from the total.
  const std::string at254 = repeat("a", 64) + "@" + domain + repeat("d", 254 - 65 - domain.size());
  ASSERT_EQ(at254.size(), 254U);
  EXPECT_TRUE(store::normalize_email(at254));
  EXPECT_FALSE(store::normalize_email(at254 + "d"));
}

class Collections : public testing::StoreTest {};

TEST_F(Collections, CreateWithDefaults) {
  auto c = store().create_collection_with_settings(id("c1"), settings(R"({"name":"  Work  "})"));
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(json::dump(to_json(*c)),
            R"({"id":"c1___________________","name":"Work","color":"violet","ownerId":null,"ownerEmail":null,)"
            R"("visibility":"private","role":"owner","members":[],"createdAt":1700000000000,"updatedAt":1700000000000})");
  // A bound user ID in sync_state becomes the owner of collections created from then on. The first
  // collection, made before the row existed, has a null ownerId.
  ASSERT_TRUE(store::run(db(), "INSERT INTO sync_state (key, value) VALUES ('boundUserId', 'user-1')"));
  auto owned = store().create_collection_with_settings(id("c2"), settings(R"({"name":"x"})"));
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->owner_id, "user-1");
  // The clock has not moved, so the rev starts with the same millisecond value and this second
  // collection carries counter 000001.
  EXPECT_EQ(*db().query_text("SELECT rev FROM collections WHERE id = 'c2___________________'"), "1700000000000-000001-dev");
}

TEST_F(Collections, CreateRefusals) {
  // One character, but four bytes in UTF-8 and two units in UTF-16, which tells the possible ways
  // of measuring a name apart.
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string id;
    std::string settings;
    std::string expected;
  };
  const Case cases[] = {
      {"short", R"({"name":"n"})", "Invalid collection|400"},
      {"default", R"({"name":"n"})", "Invalid collection|400"},
      {id("a"), R"({"name":"  "})", "Invalid collection name|400"},
      {id("a"), R"({})", "Invalid collection name|400"},
      {id("a"), R"({"name":")" + repeat("n", 101) + R"("})", "Invalid collection name|400"},
      {id("a"), R"({"name":")" + repeat(emoji, 50) + "n" + R"("})", "Invalid collection name|400"},
      {id("a"), R"({"name":"n","ownerEmail":"bad"})", "Invalid collection email|400"},
      {id("a"), R"({"name":"n","visibility":"Shared"})", "Invalid visibility|400"},
      {id("a"), R"({"name":"n","visibility":"private","members":[{"email":"a@b.c","role":"Editor"}]})",
       "Invalid collection members|400"},
      {id("a"), R"({"name":"n","visibility":"shared","members":[{"email":"a@b.c","role":"owner"}]})",
       "Invalid collection members|400"},
      {id("a"), R"({"name":"n","visibility":"shared","ownerEmail":"A@B.c","members":[{"email":"a@b.C","role":"editor"}]})",
       "Invalid collection members|400"},
      {id("a"), R"({"name":"n","visibility":"shared","members":[{"email":"x@b.c","role":"editor"},{"email":"X@b.c","role":"viewer"}]})",
       "Invalid collection members|400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(store().create_collection_with_settings(c.id, settings(c.settings))), c.expected) << c.settings;
  }
  EXPECT_TRUE(store().create_collection_with_settings(id("ok"), settings(R"({"name":")" + repeat(emoji, 50) + R"("})")));
  // The one row is the collection accepted just above, so none of the refused calls left anything
  // behind.
  EXPECT_EQ(count("SELECT count(*) FROM collections"), 1);
}

TEST_F(Collections, MembersAreNormalisedAndDroppedWhenPrivate) {
  // The member is valid and so raises no error; it is left out because the collection is private
  // by default.
  auto priv = store().create_collection_with_settings(
      id("p"), settings(R"({"name":"p","members":[{"email":"A@b.c","role":"editor"}]})"));
  ASSERT_TRUE(priv);
  EXPECT_TRUE(priv->members.empty());
  // The dropped list is stored as an empty array rather than NULL.
  EXPECT_EQ(*db().query_text("SELECT members_json FROM collections"), "[]");
  auto shared = store().create_collection_with_settings(
      id("s"), settings(R"({"name":"s","visibility":"shared","ownerEmail":" Me@X.io ","color":"teal","icon":"star",)"
                        R"("members":[{"email":" You@X.io","role":"viewer"}]})"));
  ASSERT_TRUE(shared) << shared.error().text();
  EXPECT_EQ(shared->owner_email, "me@x.io");
  EXPECT_EQ(shared->members, (std::vector<CollectionMember>{{"you@x.io", "viewer"}}));
  EXPECT_EQ(shared->color, CollectionColor::Teal);
  EXPECT_EQ(shared->icon, CollectionIcon::Star);
  // Going private empties the list; going back does not bring it back.
  ASSERT_TRUE(store().update_collection(id("s"), settings(R"({"visibility":"private"})")));
  // These two updates name just the visibility. Color and owner email are kept from the create
  // call because fields left out of the settings stay as stored.
  auto back = store().update_collection(id("s"), settings(R"({"visibility":"shared"})"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->members.empty());
  EXPECT_EQ(back->color, CollectionColor::Teal);
  EXPECT_EQ(back->owner_email, "me@x.io");
}

TEST_F(Collections, UpdateRenameAndRoles) {
  ASSERT_TRUE(store().create_collection_with_settings(id("c"), settings(R"({"name":"old"})")));
  const std::string rev_before = *db().query_text("SELECT rev FROM collections");
  clock->advance(1000);
  // Empty settings still count as an update: the name stays, but updated_at moves to the clock's
  // 1700000001000 and the row gets a higher rev.
  auto same = store().update_collection(id("c"), settings("{}"));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->name, "old");
  EXPECT_EQ(same->updated_at, 1'700'000'001'000);
  EXPECT_EQ(same->created_at, 1'700'000'000'000);
  EXPECT_GT(*Rev::parse(*db().query_text("SELECT rev FROM collections")), *Rev::parse(rev_before));
  auto renamed = store().rename_collection(id("c"), " new ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "new");
  EXPECT_EQ(outcome(store().rename_collection(id("c"), " ")), "Invalid collection name|400");

  insert_collection(id("ed"), "editor");
  insert_collection(id("vw"), "viewer");
  insert_collection(id("gone"), "owner", true);
  // An editor, a viewer, a deleted collection and an unknown ID all get the same 404, so the
  // answer does not tell a caller without owner rights that the collection exists.
  for (const std::string& cid : {id("ed"), id("vw"), id("gone"), id("none")}) {
    EXPECT_EQ(outcome(store().update_collection(cid, settings("{}"))), "Collection not found|404") << cid;
    EXPECT_EQ(outcome(store().rename_collection(cid, "x")), "Collection not found|404") << cid;
    EXPECT_EQ(outcome(store().delete_collection(cid)), "Collection not found|404") << cid;
  }
  // The deleted row still occupies its ID, so creating it again is a conflict and does not revive
  // it.
  EXPECT_EQ(outcome(store().create_collection_with_settings(id("gone"), settings(R"({"name":"n"})"))),
            "Collection already exists|409");
  // The two live rows are "ed" and "vw", still with the name and time they were inserted with, so
  // the refused calls changed neither.
  EXPECT_EQ(count("SELECT count(*) FROM collections WHERE name = 'C' AND updated_at = 1 AND deleted_at IS NULL"), 2);
}

TEST_F(Collections, StoredColorOrIconOutsideTheSetIsCorrupt) {
  ASSERT_TRUE(store().create_collection_with_settings(id("c"), settings(R"({"name":"n"})")));
  // Written by SQL because the settings reader would not let an unknown color in.
  ASSERT_TRUE(store::run(db(), "UPDATE collections SET color = 'mauve'"));
  EXPECT_EQ(store().list_collections().error().text(), "corrupt store: unknown collection color mauve");
  // The update keeps the stored color, is committed, and then fails to read.
  EXPECT_EQ(store().rename_collection(id("c"), "renamed").error().text(),
            "corrupt store: unknown collection color mauve");
  EXPECT_EQ(*db().query_text("SELECT name FROM collections"), "renamed");
  // The color is cleared first so that its error cannot hide the one under test: members_json
  // holds an object where an array is expected.
  ASSERT_TRUE(store::run(db(), "UPDATE collections SET color = NULL, can_manage = 2, members_json = '{}'"));
  EXPECT_EQ(store().list_collections().error().kind(), StoreError::Kind::Json);
  // With the members repaired the row reads again: a NULL color becomes violet, and a can_manage
  // of 2 counts as true.
  ASSERT_TRUE(store::run(db(), "UPDATE collections SET members_json = '[]'"));
  auto listed = store().list_collections();
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0].color, CollectionColor::Violet);
  EXPECT_EQ((*listed)[0].can_manage, true);
}

TEST_F(Collections, ListOrderAndDelete) {
  // "b" is created before "a" at the same clock reading, yet "a" is listed first, so insertion
  // order plays no part. "0" would sort before both but is a millisecond younger and comes last.
  ASSERT_TRUE(store().create_collection_with_settings(id("b"), settings(R"({"name":"b"})")));
  ASSERT_TRUE(store().create_collection_with_settings(id("a"), settings(R"({"name":"a"})")));
  clock->advance(1);
  ASSERT_TRUE(store().create_collection_with_settings(id("0"), settings(R"({"name":"0"})")));
  auto listed = store().list_collections();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3U);
  EXPECT_EQ((*listed)[0].id, id("a"));
  EXPECT_EQ((*listed)[1].id, id("b"));
  EXPECT_EQ((*listed)[2].id, id("0"));

  for (std::string_view item : {"i1", "i2", "i3", "i4"}) {
    create(item);
    put_in_collection(id(item), id("a"));
  }
  // An item that is already deleted is not moved: it is missing from the returned IDs and keeps
  // pointing at the deleted collection.
  ASSERT_TRUE(store::run(db(), "UPDATE items SET deleted_at = 9 WHERE id = ?", id("i4")));
  clock->advance(100);
  auto moved = store().delete_collection(id("a"));
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(moved->size(), 3U);
  const auto collection_rev = *Rev::parse(*db().query_text("SELECT rev FROM collections WHERE id = 'a____________________'"));
  // Every moved item needs a rev of its own, higher than the collection's. A set of three distinct
  // texts for three items proves that none is shared.
  std::set<std::string> revs;
  for (const std::string& item : *moved) {
    auto rev = *Rev::parse(rev_of(item));
    EXPECT_GT(rev, collection_rev);
    revs.insert(rev.text());
    EXPECT_EQ(store().get_item(item)->collection_id, "default");
  }
  EXPECT_EQ(revs.size(), 3U);
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE id = 'i4___________________' AND collection_id = 'a____________________'"), 1);
  // Deleting advances the rev but leaves updated_at at the creation time, though the clock is 101
  // ms further on.
  EXPECT_EQ(count("SELECT updated_at FROM collections WHERE id = 'a____________________'"), 1'700'000'000'000);
  EXPECT_EQ(store().list_collections()->size(), 2U);
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE updated_at != created_at"), 0);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
