/*
 * Checks the pattern engine in two stages: compiling a pattern with its flags, which gives either
 * a regex or an error text, and running the result over UTF-16 units. Compile tests compare the
 * exact error texts, so a change of wording breaks them. Match tests share one helper that
 * compiles each row and searches its text, and a match may start anywhere unless the pattern is
 * anchored. The remaining tests call the lower-level run with a fixed start, and use patterns that
 * would overwhelm a backtracking matcher.
 */
#include "tessaron/classify/pattern.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tessaron/text/utf.hpp"

namespace tessaron::classify {
namespace {

// Success is reported as "<compiled>", which is no error text of the engine, so accepted and
// refused patterns can be checked by the same string comparison.
std::string compile_error(std::string_view pattern, std::string_view flags = "") {
  auto r = Regex::compile(pattern, flags);
  return r ? std::string("<compiled>") : r.error();
}

TEST(PatternCompile, ErrorsAreReportedWithTheirTexts) {
  struct Case {
    std::string_view pattern;
    std::string_view flags;
    std::string_view error;
  };
  // Character positions in the messages count from zero: in "(?:a))b" the stray parenthesis is at
  // 5. Where two errors compete, the row fixes which is reported: the count in "a{99999999999" is
  // too large and its brace is never closed, and the size is what gets named. 4294967296 is 2^32,
  // one more than a 32-bit count can hold.
  const Case cases[] = {
      {"a", "g", "unsupported flag `g`"},
      {"a", "imx", "unsupported flag `x`"},
      {"a", "\xC3\xA9", "unsupported flag `\xC3\xA9`"},
      {"a)", "", "unbalanced `)` at character 1"},
      {"(?:a))b", "", "unbalanced `)` at character 5"},
      {"(a)", "", "only non-capturing groups are supported"},
      {"(?", "", "only non-capturing groups are supported"},
      {"(?<n>a)", "", "only non-capturing groups are supported"},
      {"(?:a", "", "unterminated group"},
      {"(?=a", "", "unterminated group"},
      {"*a", "", "nothing to repeat before `*`"},
      {"a|+", "", "nothing to repeat before `+`"},
      {"?", "", "nothing to repeat before `?`"},
      {"{1}", "", "nothing to repeat before `{`"},
      {"a**", "", "nothing to repeat before `*`"},
      {"a{2}{3}", "", "nothing to repeat before `{`"},
      {"a\\", "", "unexpected end of pattern"},
      {"[a", "", "unexpected end of pattern"},
      {"[", "", "unexpected end of pattern"},
      {"[^", "", "unexpected end of pattern"},
      {"[a\\", "", "unexpected end of pattern"},
      {"[a-", "", "unexpected end of pattern"},
      {"caf\xC3\xA9", "", "non-ASCII literal `\xC3\xA9` is not supported"},
      {"[\xC3\xA9]", "", "non-ASCII class member `\xC3\xA9` is not supported"},
      {"[a-\xC3\xA9]", "", "non-ASCII class member `\xC3\xA9` is not supported"},
      {"\\1", "", "unsupported escape `\\1`"},
      {"\\x41", "", "unsupported escape `\\x`"},
      {"\\u0041", "", "unsupported escape `\\u`"},
      {"\\cA", "", "unsupported escape `\\c`"},
      {"\\p{L}", "", "unsupported escape `\\p`"},
      {"\\k<n>", "", "unsupported escape `\\k`"},
      {"[\\B]", "", "unsupported escape `\\B`"},
      {"\\\xC3\xA9", "", "unsupported escape `\\\xC3\xA9`"},
      {"[z-a]", "", "class range is out of order"},
      {"[a-\\b]", "", "class range is out of order"},  // \b in a class is the unit 0x0008
      {"a{3,2}", "", "malformed quantifier"},
      {"a{,2}", "", "malformed quantifier"},
      {"a{2", "", "malformed quantifier"},
      {"a{2,", "", "malformed quantifier"},
      {"a{x}", "", "malformed quantifier"},
      {"a{2,x}", "", "malformed quantifier"},
      {"a{}", "", "malformed quantifier"},
      {"a{ 2}", "", "malformed quantifier"},
      {"a+?", "", "lazy quantifiers are not supported"},
      {"a*?", "", "lazy quantifiers are not supported"},
      {"a??", "", "lazy quantifiers are not supported"},
      {"a{1,2}?", "", "lazy quantifiers are not supported"},
      {"a{4294967296}", "", "number too large to fit in target type"},
      {"a{1,99999999999}", "", "number too large to fit in target type"},
      {"a{99999999999", "", "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compile_error(c.pattern, c.flags), c.error) << "pattern: " << c.pattern << " flags: " << c.flags;
  }
}

TEST(PatternCompile, AcceptsTheSupportedSyntax) {
  // Besides ordinary syntax this lists odd forms that must stay legal: empty branches and groups,
  // a lone ] or }, empty classes, a hyphen beside a class escape, and quantifiers on anchors and
  // lookaheads.
  const std::string_view accepted[] = {
      "",        "|",          "a|",       "(?:)",      "(?:)*",      "(?:a*)*",
      "]",       "}",          "-",        "a{0}",      "a{2,}",      "a{1,3}",
      "[]",      "[^]",        "[a-]",     "[-a]",      "[\\d-z]",    "[\\w-\\d]",
      "\\0",     "\\f\\n\\r\\t\\v", "\\.\\*\\\\", "\\b\\B", "(?=a)*",  "^*$+",
      "(?:){4294967295}",  // the largest count, on a body that compiles to nothing
  };
  for (const auto p : accepted) {
    // Each flag is given twice, so repeated flags are accepted as well.
    EXPECT_EQ(compile_error(p, "imim"), "<compiled>") << p;
  }
}

// The limit has to cover the size of the whole program, not a single count: 1,000 copies compile,
// but three nested repeats of 1,000 would need 1,000,000,000. The refusal must also come before
// the copies are built, or the memory would already be spent.
TEST(PatternCompile, HugeCountedRepeatsAreRefusedInsteadOfExhaustingMemory) {
  EXPECT_EQ(compile_error("a{4294967295}"), "pattern is too large");
  EXPECT_EQ(compile_error("(?:(?:a{1000}){1000}){1000}"), "pattern is too large");
  EXPECT_EQ(compile_error("a{1000}"), "<compiled>");
}

// The views refer to string literals, so a row owns nothing and is cheap to list.
struct MatchCase {
  std::string_view pattern;
  std::string_view flags;
  std::u16string_view text;
  bool expected;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return.
void expect_matches(std::initializer_list<MatchCase> cases) {
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern, c.flags);
    // A pattern that does not compile ends the whole list here, since the next statement needs a
    // regex to dereference.
    ASSERT_TRUE(re) << c.pattern << ": " << re.error();
    EXPECT_EQ(re->matches(c.text), c.expected)
        << "pattern: " << c.pattern << " flags: " << c.flags << " text: " << text::to_utf8(c.text);
  }
}

TEST(PatternMatch, LiteralsAnchorsAndMultiline) {
  // Without the m flag, ^ and $ hold only at the two ends of the text. For "^$" on a lone line
  // feed, position 0 is the start but not the end, so it fails; with m, position 0 is also the end
  // of a line and it matches.
  expect_matches({
      {"abc", "", u"xxabcxx", true},
      {"abc", "", u"abx", false},
      {"^abc", "", u"xxabc", false},
      {"^abc", "", u"xx\nabc", false},
      {"^abc", "m", u"xx\nabc", true},
      {"^abc", "m", u"xx\rabc", true},
      {"^abc", "m", u"xx\u2028abc", true},
      {"^abc", "m", u"xx\u0085abc", false},  // NEL is no line terminator
      {"abc$", "", u"abc\nx", false},
      {"abc$", "m", u"abc\nx", true},
      {"abc$", "m", u"abc\u2029", true},
      {"^$", "", u"", true},
      {"^$", "", u"\n", false},
      {"^$", "m", u"\n", true},
      {"", "", u"", true},
      {"", "", u"anything", true},
      {"$", "", u"", true},
      {"a", "", u"", false},
      {"a|", "", u"zzz", true},  // an empty branch matches the empty text
      {"a|b|c", "", u"xxc", true},
      {"a|b|c", "", u"xyz", false},
  });
}

// A loop whose body can match nothing must stop once a pass makes no progress, yet the passes it
// requires still count. On "ba", (?:^)*a may skip the anchor and finds the a at 1, while (?:^)+a
// needs ^ to hold just before the a and fails.
TEST(PatternMatch, EmptyLoopsTerminate) {
  expect_matches({
      {"(?:)*", "", u"abc", true},
      {"(?:)*x", "", u"abc", false},
      {"(?:a*)*", "", u"aaa", true},
      {"(?:a*)*b", "", u"aaac", false},
      {"(?:a*)*b", "", u"aaab", true},
      {"(?:a|)*b", "", u"aaab", true},
      {"(?:^)*a", "", u"ba", true},
      {"(?:^)+a", "", u"ba", false},
      {"(?:^)+a", "m", u"b\na", true},
      {"(?=a)*b", "", u"b", true},
      {"(?:(?=a))+a", "", u"xa", true},
      {"(?:(?=a))+b", "", u"b", false},
      {"(?:\\b)*x", "", u"x", true},
      {"(?:$)*$", "", u"", true},
      {"a{0}", "", u"", true},
      {"a{0}", "", u"bbb", true},
      {"a{0}b", "", u"b", true},
  });
}

// The anchors on both sides are what make the upper bounds visible: a bare [0-9]{2,4} would find
// four digits inside "12345" and match.
TEST(PatternMatch, CountedRepeats) {
  expect_matches({
      {"^a{3}$", "", u"aaa", true},
      {"^a{3}$", "", u"aa", false},
      {"^a{3}$", "", u"aaaa", false},
      {"^a{2,}$", "", u"a", false},
      {"^a{2,}$", "", u"aaaaaaa", true},
      {"^a{1,3}$", "", u"", false},
      {"^a{1,3}$", "", u"aaa", true},
      {"^a{1,3}$", "", u"aaaa", false},
      {"^a{0,1}$", "", u"", true},
      {"^(?:ab){2}$", "", u"abab", true},
      {"^(?:ab){2}$", "", u"aba", false},
      {"^a?b+c*$", "", u"bbb", true},
      {"^a?b+c*$", "", u"aac", false},
      {"^[0-9]{2,4}$", "", u"12345", false},
      {"^[0-9]{2,4}$", "", u"1234", true},
  });
}

TEST(PatternMatch, ClassesAndIgnoreCase) {
  // Case is folded before a class is negated, so [^a-c] with the i flag refuses B. A class escape
  // cannot end a range, so in [a-\d] the hyphen stands for itself and the members are a, the
  // hyphen and the digits, but not b. An empty class matches nothing, and its negation still needs
  // one unit to consume.
  expect_matches({
      {"[a-c]", "i", u"B", true},
      {"[^a-c]", "i", u"B", false},
      {"[^a-c]", "", u"B", true},
      {"[a-c]", "", u"B", false},
      {"x", "i", u"X", true},
      {"X", "i", u"x", true},
      {"x", "", u"X", false},
      {"[^x]", "i", u"X", false},
      {"\\W", "i", u"k", false},  // case folding does not flip class escapes into their negations
      {"[^\\d]", "i", u"5", false},
      {"[^\\d]", "i", u"a", true},
      {"@", "i", u"`", false},  // folding covers letters only (0x40 ^ 0x20 == 0x60)
      {"[a-]", "", u"-", true},
      {"[-a]", "", u"-", true},
      {"[\\d-z]", "", u"7", true},
      {"[\\d-z]", "", u"-", true},
      {"[\\d-z]", "", u"z", true},
      {"[\\d-z]", "", u"m", false},
      {"[a-\\d]", "", u"-", true},
      {"[a-\\d]", "", u"5", true},
      {"[a-\\d]", "", u"b", false},
      {"[]", "", u"abc", false},
      {"[]", "", u"", false},
      {"[^]", "", u"\n", true},
      {"[^]", "", u"", false},
      {"[\\b]", "", u"\b", true},
      {"[.$^]", "", u"^", true},
      {"[.$^]", "", u"a", false},
      {"\\s", "", u"\u00A0", true},
      {"\\s", "", u"\uFEFF", true},
      {"\\s", "", u"\u2028", true},
      {"\\s", "", u"\u0085", false},
      {"\\S", "", u" \t", false},
      {".", "", u"\u2028", false},
      {".", "", u"\u00A0", true},
      {".", "", u"\r", false},
      {".", "", u"\xD83D", true},  // a lone surrogate is just a unit
      {"\\w", "", u"\u00E9", false},
      {"\\d", "", u"\u0663", false},  // only ASCII digits
      {"\\0", "", std::u16string_view(u"a\0b", 3), true},
      {"\\0", "", u"ab", false},
      {"\\.", "", u"a", false},
      {"a.c", "", u"a\nc", false},
  });
}

TEST(PatternMatch, WordBoundariesAndLookaheads) {
  // Outside the text counts as no word unit, so an empty text has no boundary and \B holds there.
  // Lookaheads starting at the same place are independent: in "--y--x" both begin at 0, so the
  // order of x and y does not matter. In "a\nb" the position after a is 1, before the line feed,
  // while the next line starts at 2, so a(?=^) fails even with the m flag.
  expect_matches({
      {"\\bfoo\\b", "", u"say foo.", true},
      {"\\bfoo\\b", "", u"xfoo.", false},
      {"\\bfoo\\b", "", u"foo", true},
      {"\\Bfoo", "", u"xfoo", true},
      {"\\Bfoo", "", u" foo", false},
      {"\\b", "", u"", false},
      {"\\B", "", u"", true},
      {"\\bcaf", "", u"\u00E9caf", true},  // é is no word unit
      {"<a(?=[\\s/>])", "i", u"<a href>", true},
      {"<a(?=[\\s/>])", "i", u"<abbr>", false},
      {"<a(?=[\\s/>])>", "i", u"<a>", true},  // the lookahead consumes nothing
      {"<a(?=[\\s/>])", "", u"<a", false},
      {"a(?!b)", "", u"ab", false},
      {"a(?!b)", "", u"ab ac", true},
      {"a(?!b)", "", u"a", true},
      {"^(?=.*x)(?=.*y)", "", u"--y--x", true},
      {"^(?=.*x)(?=.*y)", "", u"--y--", false},
      {"a(?=\\b)", "", u"ab a!", true},  // the sub-run looks back over its anchor
      {"a(?=^)", "m", u"a\nb", false},
      {"(?=^b)", "m", u"a\nb", true},
      {"x(?=(?!y)z)", "", u"xy xz", true},
      {"x(?=(?!y)z)", "", u"xy", false},
  });
}

// With the third argument true, the match has to begin exactly at the position given last. "ab"
// starts at 2 in "xxab", so 0 fails although a search from there would find it, and 3 fails
// because it stands on the b.
TEST(PatternRun, AnchoredRunsStartOnlyAtTheAnchor) {
  auto re = Regex::compile("ab", "");
  ASSERT_TRUE(re);
  const std::u16string_view text = u"xxab";
  EXPECT_FALSE(re->run(0, text, true, 0));
  EXPECT_TRUE(re->run(0, text, true, 2));
  EXPECT_FALSE(re->run(0, text, true, 3));
  EXPECT_FALSE(re->run(0, text, true, 5));  // past the end: nothing to find
  auto end = Regex::compile("$", "");
  ASSERT_TRUE(end);
  // Position 4 equals the length of the text. It is still a valid start, and an empty match at the
  // end succeeds there.
  EXPECT_TRUE(end->run(0, text, true, 4));
}

TEST(PatternRun, PathologicalPatternsFinish) {
  // Each would take exponential time in a backtracking matcher.
  const std::u16string text(20'000, u'a');
  for (const auto p : {"(?:a|a)*b", "(?:a*)*b", "^(?:a+)+$", "(?:a|aa)+c"}) {
    auto re = Regex::compile(p, "");
    ASSERT_TRUE(re) << p;
    // Only the anchored pattern matches, as the text has no b or c. The loop variable is a plain
    // char pointer, so it is wrapped in a view to compare contents instead of addresses.
    EXPECT_EQ(re->matches(text), std::string_view(p) == "^(?:a+)+$") << p;
  }
}

}  // namespace
}  // namespace tessaron::classify
