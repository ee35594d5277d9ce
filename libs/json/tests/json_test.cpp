// Tests of strict parsing, compact writing and the member readers.
#include "tessaron/json/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tessaron/text/utf.hpp"

namespace tessaron::json {
namespace {

// A repeated key counts only within one object, so the cases place it at the top, one object down
// and in the second element of an array. Two of them repeat the value as well, since agreeing
// values do not excuse the repeat.
TEST(ParseStrict, RefusesAKeyGivenTwiceAtAnyDepth) {
  const std::string_view refused[] = {
      R"({"a":1,"a":2})",
      R"({"x":{"b":true,"b":true}})",
      R"([{"k":1},{"k":1,"k":1}])",
  };
  for (auto text : refused) {
    auto v = parse_strict(text);
    // This has to stop the test: reading error() on a result that holds a value is undefined.
    ASSERT_FALSE(v) << text;
    EXPECT_NE(v.error().find("duplicate key"), std::string::npos) << v.error();
  }
  auto same_key_in_siblings = parse_strict(R"([{"k":1},{"k":2}])");
  ASSERT_TRUE(same_key_in_siblings);
  EXPECT_EQ(dump(*same_key_in_siblings), R"([{"k":1},{"k":2}])");
}

TEST(ParseStrict, RefusesBrokenText) {
  // In turn: no value, an unclosed object, a missing member value, a trailing comma, a cut
  // literal, text after a finished value, and an escape JSON does not have.
  for (std::string_view text : {"", "{", "{\"a\":}", "[1,]", "nul", "{} x", "\"\\x\""}) {
    EXPECT_FALSE(parse_strict(text)) << text;
  }
}

// Nesting `depth` levels deep: arrays, objects or both in turn.
std::string nested(std::size_t depth, std::string_view open, std::string_view close, std::string_view inner = "1") {
  // nested(2, "[", "]") gives [[1]], and depth 0 gives the inner text alone. The closing piece is
  // repeated as it stands, so one that closes two containers must already have them in reverse
  // order, as "}]" does for "[{".
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ParseStrict, NestingStopsAtTheLimitWhateverTheContainer) {
  struct Shape {
    std::string_view open, close;
  };
  for (auto shape : {Shape{"[", "]"}, Shape{"{\"a\":", "}"}, Shape{"[{\"a\":", "}]"}}) {
    // The mixed shape opens an array and an object at each repetition. With the limit of 512 that
    // the message names, 256 repetitions land exactly on it, while the single shapes need 512.
    const std::size_t per_level = shape.open == "[{\"a\":" ? 2 : 1;
    auto at_limit = parse_strict(nested(kMaxDepth / per_level, shape.open, shape.close));
    // The streamed error() is evaluated only when the assertion fails, which is the one case where
    // there is an error to read.
    ASSERT_TRUE(at_limit) << shape.open << ": " << at_limit.error();
    // What was read is safe to copy and write back.
    const Value copy = *at_limit;
    EXPECT_EQ(dump(copy), nested(kMaxDepth / per_level, shape.open, shape.close));
    // One repetition more catches a limit that is off by one; for the mixed shape that is already
    // two levels, 514. The large depth shows that far deeper input gets the same answer.
    for (std::size_t depth : {kMaxDepth / per_level + 1, std::size_t{100'000}}) {
      auto past = parse_strict(nested(depth, shape.open, shape.close));
      ASSERT_FALSE(past) << shape.open << " x" << depth;
      // The number is spelled out here, so a change to kMaxDepth needs these expected texts
      // changed too.
      EXPECT_EQ(past.error(), "nesting deeper than 512 levels");
    }
  }
  // Depth is what is open at once, not how many containers there are.
  std::string siblings = "[";
  // Builds [[[]],[[]],...]: 4001 arrays in all, yet no more than three open at once. A counter
  // that failed to go down at a closing bracket would refuse this text.
  for (int i = 0; i < 2000; ++i) siblings += std::string(i ? "," : "") + "[[]]";
  EXPECT_TRUE(parse_strict(siblings + "]"));
  // Unclosed nesting far past the limit is refused for its depth, not read on.
  EXPECT_EQ(parse_strict(std::string(1'000'000, '[')).error(), "nesting deeper than 512 levels");
}

TEST(ParseStrict, RefusesANulByteAnywhere) {
  using namespace std::string_literals;
  // The text is an owning string because the s literals are temporaries, and a view of them would
  // dangle once the table is built. The s suffix also keeps the bytes after the NUL, where a
  // conversion from a plain literal would stop.
  struct Case {
    std::string text;
    std::size_t offset;
  };
  // Offsets count bytes from zero: {"enabled":true} takes up bytes 0 to 15, so a NUL right behind
  // it is at 16.
  const Case cases[] = {
      {"{\"enabled\":true}\0junk"s, 16},  // after the value: would read as the value alone
      {"\0"s, 0},
      {"[1,\0 2]"s, 3},
      {"\"a\0b\""s, 2},  // inside a string
      {"{\"enabled\":true}\0"s, 16},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_FALSE(v) << c.offset;
    EXPECT_EQ(v.error(), "invalid NUL byte at offset " + std::to_string(c.offset));
  }
  // Escaped, it is an ordinary character.
  EXPECT_EQ(parse_strict(R"("a\u0000b")")->get<std::string>(), "a\0b"s);
}

TEST(ParseStrict, ComplaintsAreValidUtf8WhateverTheText) {
  // A byte that cannot occur in UTF-8, a two-byte character cut short inside a key, an encoded
  // surrogate outside any string, and another impossible byte. A complaint that quoted such input
  // raw would itself be broken UTF-8.
  for (std::string_view text : {"\"\xff\"", "{\"a\xc3\":1}", "[\xed\xa0\x80]", "\xfe"}) {
    auto v = parse_strict(text);
    ASSERT_FALSE(v);
    EXPECT_TRUE(text::is_valid_utf8(v.error())) << v.error();
    EXPECT_NO_THROW((void)Value(v.error()).dump());  // the strict writer would throw on broken UTF-8
  }
}

TEST(ParseMessage, RefusesATextAboveTheLimitBeforeReadingIt) {
  // Three bytes against a limit of three: the limit itself is still allowed.
  EXPECT_TRUE(parse_message("[1]", 3));
  // The trailing space makes four bytes of otherwise valid JSON, so only the size can be the
  // reason for refusal.
  auto over = parse_message("[1] ", 3);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "message larger than 3 bytes");
  // The limit comes before the syntax.
  EXPECT_EQ(parse_message(std::string(kMaxMessageBytes + 1, '[')).error(), "message larger than 67108864 bytes");
  // This text is only 1201 bytes long, so it passes the size check and meets the same depth limit
  // as in parse_strict.
  EXPECT_EQ(parse_message(nested(600, "[", "]")).error(), "nesting deeper than 512 levels");
}

TEST(Numbers, IntegersAreTheOnesWrittenWithoutFractionOrExponent) {
  // The two expectations are separate because -5 is an integer without being a u64. 5.0 and 5e0
  // equal 5 in value but are told apart by how they are written.
  struct Case {
    std::string_view text;
    bool integer;
    std::optional<std::uint64_t> u64;
  };
  const Case cases[] = {
      {"5", true, 5},
      {"0", true, 0},
      {"-5", true, std::nullopt},
      {"5.0", false, std::nullopt},
      {"5e0", false, std::nullopt},
      {"18446744073709551615", true, 18446744073709551615ULL},
      {"18446744073709551616", false, std::nullopt},  // past 64 bits: a plain number
      {"1e300", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(is_integer(*v), c.integer) << c.text;
    EXPECT_EQ(as_u64(*v), c.u64) << c.text;
  }
  EXPECT_EQ(as_i64(*parse_strict("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(as_i64(*parse_strict("9223372036854775808")), std::nullopt);
}

TEST(Dump, FreeValuesSortKeysByteWiseAndStayCompact) {
  auto v = parse_strict(R"({"version":1, "items":[{"b":"\u00e9","a":"\n\"/"}], "Z":null, "\u00e9":0})");
  ASSERT_TRUE(v);
  EXPECT_EQ(dump(*v), "{\"Z\":null,\"items\":[{\"a\":\"\\n\\\"/\",\"b\":\"\xC3\xA9\"}],\"version\":1,\"\xC3\xA9\":0}");
  // Ordered keeps insertion order, so z stays ahead of a, while the value placed inside keeps its
  // own ascending keys. The first 16 bytes are enough to show both.
  Ordered record;
  record["z"] = 1;
  record["a"] = *v;
  EXPECT_EQ(dump(record).substr(0, 16), "{\"z\":1,\"a\":{\"Z\":");
}

// The ASCII writer against the library's own writer with ensure_ascii: the
// page's channel must carry the same bytes either way.
TEST(AppendAscii, WritesTheBytesOfTheLibrarysAsciiDump) {
  // The NUL is added as a string of its own, since a literal converted to std::string ends at its
  // first zero byte. The last entry puts a three-byte character between two long plain runs.
  const std::string strings[] = {
      "",
      "plain words / slashes",
      "\"quoted\" and back\\slash",
      std::string("\b\t\n\f\r\x01\x1f\x7f") + std::string(1, '\0') + "after a NUL",
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBF",          // two and three bytes, U+FFFF
      "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xF0\x90\x80\x80",  // surrogate pairs up to U+10FFFF
      // Not UTF-8: the library's replacements, whatever they are.
      "cut \xC3",
      "cut \xE2\x82",
      "overlong \xC0\x80 and \xE0\x80\x80 and \xF0\x80\x80\x80",
      "a surrogate \xED\xA0\x80 here",
      "past the range \xF4\x90\x80\x80",
      "lone continuation \x80 then \xC3\xA9",
      std::string(5000, 'x') + "\xE2\x82\xAC" + std::string(5000, 'y'),
  };
  std::vector<std::string> placed;
  // Each character that needs an escape, at every place of the blocks that
  // plain runs are scanned in.
  const std::string specials[] = {"\"", "\\", "\x01", "\x1f", "\x7f", "\xC3\xA9", std::string(1, '\0')};
  for (const std::string& special : specials) {
    // Position 0 puts the special character first and 39 puts it just before the last a. Seven
    // specials at 40 places make 280 strings, so an error at a block edge shows up wherever that
    // edge falls within them.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string s(40, 'a');
      s.insert(at, special);
      placed.push_back(std::move(s));
    }
  }
  std::vector<Ordered> values;
  for (const std::string& s : placed) values.emplace_back(s);
  for (const std::string& s : strings) {
    values.emplace_back(s);
    Ordered keyed = Ordered::object();
    keyed[s] = s;  // keys are escaped like values
    values.push_back(std::move(keyed));
  }
  Ordered record = Ordered::object();
  record["z"] = 1;
  // The lowest signed value is written as a subtraction because 9223372036854775808 does not fit a
  // long long before the minus sign applies.
  record["a"] = Ordered::array({-9223372036854775807LL - 1, 18446744073709551615ULL, 0, true, false, nullptr});
  record["float"] = 0.1;
  // A whole float has to keep its fraction in the output, or it would read back as an integer.
  record["whole float"] = 5.0;
  record["empty"] = Ordered::object();
  record["none"] = Ordered::array();
  // The array and object calls are explicit because the library takes a braced list of pairs that
  // start with strings for an object.
  record["nested"] = Ordered::array({Ordered::array({Ordered::object({{"k", "\xC3\xA9"}})})});
  // Parsing JSON text does not yield a binary value, so it has to be built by hand to reach that
  // branch of the writer.
  record["bytes"] = Ordered::binary({1, 2, 255}, 7);
  values.push_back(std::move(record));
  for (const Ordered& value : values) {
    // Starting from text that must survive shows that the writer appends and does not overwrite.
    std::string written = "prefix:";
    append_ascii(written, value);
    // The arguments ask for no indentation, ASCII only, and a replacement character for broken
    // UTF-8 where the default handler would throw.
    EXPECT_EQ(written, "prefix:" + value.dump(-1, ' ', true, Ordered::error_handler_t::replace)) << value.dump();
  }
  // A free value is written with its keys ascending, as its ordered copy is.
  for (const Ordered& value : values) {
    // The conversion reorders the members: record, filled from z onwards, becomes a, bytes, empty,
    // float, nested, none, whole float, z. Copying it back to Ordered keeps that order, which
    // makes the library's dump comparable.
    const Value free = value;
    std::string written;
    append_ascii(written, free);
    EXPECT_EQ(written, Ordered(free).dump(-1, ' ', true, Ordered::error_handler_t::replace)) << value.dump();
  }
}

// A reader's answer as one line: the value, or "! " and the complaint.
std::string show(const std::string& s) { return '"' + s + '"'; }
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(std::int64_t n) { return std::to_string(n); }
// The suffix keeps an unsigned result distinct from a signed one, so a reader that returned the
// wrong type would not match.
std::string show(std::uint64_t n) { return std::to_string(n) + "u"; }
// The ampersand separates a pointer to a JSON null, "&null", from no pointer at all.
std::string show(const Value* v) { return v == nullptr ? "nullptr" : "&" + dump(*v); }
std::string show(const std::vector<std::string>& list) {
  std::string out = "[";
  // Every element is followed by a comma, the last one too, so two strings show as ["a","b",] and
  // an empty list as [].
  for (const auto& s : list) out += show(s) + ",";
  return out + "]";
}
// The overloads for built-in and standard types must stay above the templates: such arguments
// bring in no lookup in this namespace at instantiation, so a later overload would not be found.
template <class T>
std::string show(const std::optional<T>& o) {
  return o ? show(*o) : "none";
}
template <class T>
std::string outcome(const Read<T>& read) {
  return read ? show(*read) : "! " + read.error();
}

TEST(Member, EachRuleTreatsMissingNullAndWrongTypesItsOwnWay) {
  struct Case {
    std::string_view object;  // the member is always "k"
    // std::function gives the lambdas one type, and outcome or show turns their differing results
    // into text, so one table can hold every reader.
    std::function<std::string(const Member&)> read;
    std::string_view expected;
  };
  const auto required_string = [](const Member& m) { return outcome(m.required_string()); };
  const auto optional_string = [](const Member& m) { return outcome(m.optional_string()); };
  // The caller's wording replaces the whole default "a string or null", including its mention of
  // null.
  const auto optional_string_worded = [](const Member& m) { return outcome(m.optional_string("a string")); };
  const auto string_or = [](const Member& m) { return outcome(m.string_or("fallback")); };
  const auto string_list = [](const Member& m) { return outcome(m.string_list()); };
  const auto optional_bool = [](const Member& m) { return outcome(m.optional_bool()); };
  const auto bool_or = [](const Member& m) { return outcome(m.bool_or(true)); };
  const auto required_i64 = [](const Member& m) { return outcome(m.required_i64("a 64-bit integer")); };
  const auto optional_i64 = [](const Member& m) { return outcome(m.optional_i64("an integer")); };
  const auto required_u64 = [](const Member& m) { return outcome(m.required_u64("an unsigned integer")); };
  const auto required = [](const Member& m) { return outcome(m.required()); };
  const auto present = [](const Member& m) { return show(m.present()); };
  // Required readers refuse both a missing member and null; optional ones turn both into none. The
  // readers with a fallback use it only for a missing member and refuse null, and string_list does
  // likewise with an empty list. An integer out of range is reported as a wrong type, and present
  // treats null as absent where required returns it.
  const Case cases[] = {
      {R"({"k":"a"})", required_string, R"("a")"},
      {R"({})", required_string, "! missing field `k`"},
      {R"({"k":null})", required_string, "! invalid type for `k`: null, expected a string"},
      {R"({"k":1})", required_string, "! invalid type for `k`: an integer, expected a string"},
      {R"("k")", required_string, "! missing field `k`"},  // not an object: nothing is there

      {R"({"k":"a"})", optional_string, R"("a")"},
      {R"({})", optional_string, "none"},
      {R"({"k":null})", optional_string, "none"},
      {R"({"k":[]})", optional_string, "! invalid type for `k`: an array, expected a string or null"},
      {R"({"k":{}})", optional_string_worded, "! invalid type for `k`: an object, expected a string"},

      {R"({"k":""})", string_or, R"("")"},
      {R"({})", string_or, R"("fallback")"},
      {R"({"k":null})", string_or, "! invalid type for `k`: null, expected a string"},

      {R"({"k":["a","b"]})", string_list, R"(["a","b",])"},
      {R"({})", string_list, "[]"},
      {R"({"k":null})", string_list, "! invalid type for `k`: null, expected an array of strings"},
      {R"({"k":["a",2.5]})", string_list, "! invalid type for `k`: a number, expected a string"},

      {R"({"k":false})", optional_bool, "false"},
      {R"({"k":null})", optional_bool, "none"},
      {R"({})", optional_bool, "none"},
      {R"({"k":0})", optional_bool, "! invalid type for `k`: an integer, expected a boolean or null"},

      {R"({"k":false})", bool_or, "false"},
      {R"({})", bool_or, "true"},
      {R"({"k":null})", bool_or, "! invalid type for `k`: null, expected a boolean"},
      {R"({"k":"true"})", bool_or, "! invalid type for `k`: a string, expected a boolean"},

      {R"({"k":-9223372036854775808})", required_i64, "-9223372036854775808"},
      {R"({})", required_i64, "! missing field `k`"},
      {R"({"k":null})", required_i64, "! invalid type for `k`: null, expected a 64-bit integer"},
      {R"({"k":5.0})", required_i64, "! invalid type for `k`: a number, expected a 64-bit integer"},
      {R"({"k":9223372036854775808})", required_i64, "! invalid type for `k`: an integer, expected a 64-bit integer"},

      {R"({"k":7})", optional_i64, "7"},
      {R"({"k":null})", optional_i64, "none"},
      {R"({})", optional_i64, "none"},
      {R"({"k":"7"})", optional_i64, "! invalid type for `k`: a string, expected an integer"},

      {R"({"k":18446744073709551615})", required_u64, "18446744073709551615u"},
      {R"({})", required_u64, "! missing field `k`"},
      {R"({"k":-1})", required_u64, "! invalid type for `k`: an integer, expected an unsigned integer"},
      {R"({"k":1e3})", required_u64, "! invalid type for `k`: a number, expected an unsigned integer"},

      {R"({"k":null})", required, "&null"},
      {R"({})", required, "! missing field `k`"},
      {R"({"k":null})", present, "nullptr"},
      {R"({"k":0})", present, "&0"},
  };
  for (const Case& c : cases) {
    // The parsed value must live until the read below is done, because required and present give
    // pointers that are followed inside the lambdas.
    auto object = parse_strict(c.object);
    ASSERT_TRUE(object) << c.object;
    EXPECT_EQ(c.read(member(*object, "k")), c.expected) << c.object;
  }
}

TEST(Member, ComplaintsAboutAWholeValueOrAnArray) {
  EXPECT_EQ(invalid_type(Value(true), "a filter object").error(), "invalid type: a boolean, expected a filter object");
  EXPECT_EQ(invalid_type_for("x", Value::array(), "a map").error(), "invalid type for `x`: an array, expected a map");
  EXPECT_EQ(missing_field("id").error(), "missing field `id`");
  // A value that is not an array is measured against "an array of strings", a bad element against
  // "a string". Both name the field, and the element's index is not given.
  EXPECT_EQ(outcome(string_array(Value("s"), "tags")), "! invalid type for `tags`: a string, expected an array of strings");
  EXPECT_EQ(outcome(string_array(*parse_strict(R"([null])"), "tags")), "! invalid type for `tags`: null, expected a string");
  // A member read from elsewhere (a record given by position) names its key.
  const Value element = 3;
  EXPECT_EQ(outcome(Member(&element, "name").required_string()), "! invalid type for `name`: an integer, expected a string");
  // A null pointer stands for a member that is not there, unlike a pointer to a JSON null.
  EXPECT_EQ(outcome(Member(nullptr, "name").required_string()), "! missing field `name`");
}

TEST(ReadElements, ReadsInOrderAndStopsAtTheFirstComplaint) {
  std::vector<std::string> seen;
  const auto number = [&seen](const Value& v) -> Read<std::int64_t> {
    // Recorded before the type check, so the list also shows the element that was refused.
    seen.push_back(dump(v));
    if (!v.is_number_integer()) return invalid_type(v, "a number");
    return v.get<std::int64_t>();
  };
  // The parsed array is a temporary that ends with this statement; the results are integers copied
  // out of it and can outlive it.
  auto all = read_elements(*parse_strict("[3,1,2]"), number);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::int64_t>{3, 1, 2}));
  // The lambda holds the list by reference, so the first run's entries would otherwise count in
  // the second.
  seen.clear();
  auto stopped = read_elements(*parse_strict(R"([1,"x",null,4])"), number);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "invalid type: a string, expected a number");
  // The string in second place ends the reading: null and 4 do not reach the reader, and the 1
  // already read is not returned.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "\"x\""}));
  // An empty array is a success with no elements, not a complaint.
  auto none = read_elements(Value::array(), number);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tessaron::json
