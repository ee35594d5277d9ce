/*
 * Checks which UTF-16 texts count as a JSON document: an object with at least one member, or a
 * non-empty array holding only objects and arrays, with strict JSON syntax throughout. The tables
 * and size tests go through the yes-or-no check, which does no trimming of its own. The last test
 * drives the parser's string step directly to see where it stops.
 */
#include "tessaron/classify/json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tessaron/text/utf.hpp"

namespace tessaron::classify {
namespace {

TEST(JsonDocument, AcceptsOnlyNonEmptyObjectsAndArraysOfContainers) {
  struct Case {
    std::u16string_view text;
    bool expected;
  };
  // The element rule binds only the outermost array: [1, 2] is refused, but [[1, "x"]] would pass,
  // since inner arrays may hold plain values.
  const Case cases[] = {
      {u"{\"a\":1}", true},
      {u"{ \"a\" : [1, 2.5, -0, 1e10, 2E-3, 0.5e+2], \"b\": {\"c\": null}, \"d\": true, \"e\": false }", true},
      {u"[{}]", true},
      {u"[[]]", true},
      {u"[[1, \"x\"], {\"k\": [1]}]", true},
      {u"[\n  {\"a\": 1},\r\n\t{\"b\": 2}\n]", true},
      {u"{}", false},
      {u"[]", false},
      {u"{ }", false},
      {u"[1, 2]", false},
      {u"[{}, 1]", false},
      {u"[\"x\"]", false},
      {u"{\"a\":1,}", false},
      {u"[{},]", false},
      {u"{'a':1}", false},
      {u"{\"a\":'x'}", false},
      {u"{a:1}", false},
      {u"{1:1}", false},
      {u"{\"a\" 1}", false},
      {u"{\"a\":1 \"b\":2}", false},
      {u"{\"a\":01}", false},
      {u"{\"a\":1.}", false},
      {u"{\"a\":.5}", false},
      {u"{\"a\":+1}", false},
      {u"{\"a\":1e}", false},
      {u"{\"a\":-}", false},
      {u"{\"a\":True}", false},
      {u"{\"a\":nul}", false},
      {u"{\"a\":NaN}", false},
      {u"{\"a\":1}}", false},
      {u"{\"a\":1}{\"b\":2}", false},
      {u"{\"a\":[1}", false},
      {u"{\"a\":1]", false},
      {u"[{\"a\":1}}", false},
      {u" {\"a\":1}", false},  // must start with the bracket (callers trim)
      {u"{\"a\":1}\u00A0", false},
      {u"{\"a\":1}\n", false},  // ends with the matching bracket only
      {u"{\"a\":\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\uABCD\"}", true},
      {u"{\"a\":\"\\x41\"}", false},
      {u"{\"a\":\"\\u12G4\"}", false},
      {u"{\"a\":\"\\u12\"}", false},
      {u"{\"a\":\"tab\there\"}", false},
      {u"{\"a\":\"line\nbreak\"}", false},
      {u"{\"a\":\"\u0000\"}", false},
      {u"{\"a\":\"\u007F \u2028 \xD800 \xDFFF\"}", true},  // anything from 0x20 up, lone surrogates too
      {u"{\"a\":\"unterminated}", false},
      {u"{\"a\"\u00A0:1}", false},  // only space, tab, LF and CR between tokens
  };
  for (const auto& c : cases) EXPECT_EQ(is_json_document(c.text), c.expected) << text::to_utf8(c.text);
}

TEST(JsonDocument, LengthCapIsExact) {
  // {"a":"xxx...x"} padded to an exact total length.
  auto doc = [](std::size_t total) {
    // At this point s holds 6 units, and 2 are kept back for the closing quote and brace, so the
    // result has exactly the length asked for. A total below 8 would wrap the unsigned
    // subtraction.
    std::u16string s = u"{\"a\":\"";
    s.append(total - s.size() - 2, u'x');
    s += u"\"}";
    return s;
  };
  EXPECT_EQ(doc(max_json_document_units).size(), max_json_document_units);
  EXPECT_TRUE(is_json_document(doc(max_json_document_units)));
  EXPECT_FALSE(is_json_document(doc(max_json_document_units + 1)));
}

TEST(JsonDocument, DeepNestingNeedsNoCallStack) {
  // 30,000 brackets on each side plus {} make 60,002 units, which still fits the length cap, so
  // nesting is the only thing under test. A parser that recursed once per level could run out of
  // stack here.
  const std::size_t depth = 30'000;
  std::u16string s(depth, u'[');
  s += u"{}";
  s.append(depth, u']');
  EXPECT_TRUE(is_json_document(s));
  // Swaps only the very last bracket, so the mismatch concerns the outermost level and shows only
  // if the kind of each open bracket is remembered to the end.
  s.pop_back();
  s += u'}';
  EXPECT_FALSE(is_json_document(s));
}

TEST(JsonParser, StringStepStopsAfterTheClosingQuote) {
  // The units are quote, a, backslash, quote, b, quote: the escaped quote at index 3 must not end
  // the string, and the real one at index 5 leaves the position at 6.
  JsonParser p(u"\"a\\\"b\" rest");
  EXPECT_TRUE(p.string());
  EXPECT_EQ(p.position(), 6u);
  // The text ends right after a backslash, so there is no unit left to escape.
  JsonParser q(u"\"a\\");
  EXPECT_FALSE(q.string());
  JsonParser r(u"x");
  EXPECT_FALSE(r.string());
}

}  // namespace
}  // namespace tessaron::classify
