/*
 * Pins down what the URL parser's getters, error codes and origins give for small hand-written
 * inputs, and how it copes with malformed UTF-8 and very long ones. Inputs expected to parse
 * mostly go through must_parse, which turns a refusal into an exception that fails the running
 * test. Refused inputs go to try_parse for the reason and to parse for the bare yes or no. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include <tessaron/url/url.hpp>

namespace tessaron::url {
namespace {

// Throws on a refusal, so a test can use the Url directly; the message carries the refused input.
Url must_parse(std::string_view input, const Url* base = nullptr) {
  auto u = try_parse(input, base);
  if (!u) throw std::runtime_error("does not parse: " + std::string(input));
  return *u;
}

TEST(UrlApi, QueryAndFragmentTellAbsentFromEmpty) {
  Url none = must_parse("https://a/p");
  EXPECT_FALSE(none.query());
  EXPECT_FALSE(none.fragment());

  Url empty = must_parse("https://a/p?#");
  ASSERT_TRUE(empty.query());
  EXPECT_EQ(*empty.query(), "");
  ASSERT_TRUE(empty.fragment());
  EXPECT_EQ(*empty.fragment(), "");
  // A bare "?" or "#" gives "" here, just as an absent part does, so only query() and fragment()
  // can tell the two apart.
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");

  Url full = must_parse("https://a/p?x=1#top");
  EXPECT_EQ(full.query(), "x=1");
  EXPECT_EQ(full.fragment(), "top");
}

TEST(UrlApi, PortsAndDefaults) {
  Url plain = must_parse("https://a/");
  EXPECT_EQ(plain.port_number(), std::nullopt);
  EXPECT_EQ(plain.port_or_default(), 443);

  // 80 is the default for http, so parsing drops it: the port reads as absent and href() no longer
  // shows it.
  Url explicit_default = must_parse("http://a:80/");
  EXPECT_EQ(explicit_default.port_number(), std::nullopt);
  EXPECT_EQ(explicit_default.href(), "http://a/");

  Url other = must_parse("wss://a:8443/");
  EXPECT_EQ(other.port_number(), 8443);
  EXPECT_EQ(other.port(), "8443");

  Url file = must_parse("file:///x");
  EXPECT_EQ(file.port_or_default(), std::nullopt);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("foo"), std::nullopt);
}

TEST(UrlApi, HostKinds) {
  struct Case {
    std::string_view input;
    HostKind kind;
    std::string_view hostname;
  };
  const Case cases[] = {
      {"https://Example.COM/", HostKind::domain, "example.com"},
      {"https://0x7f.1/", HostKind::ipv4, "127.0.0.1"},
      {"https://[0::1]/", HostKind::ipv6, "[::1]"},
      {"foo://Host/", HostKind::opaque, "Host"},
      {"file:///tmp", HostKind::empty, ""},
      {"foo:///x", HostKind::empty, ""},
      {"mailto:x@y", HostKind::none, ""},
      {"foo:/x", HostKind::none, ""},
  };
  for (const auto& c : cases) {
    Url u = must_parse(c.input);
    EXPECT_EQ(u.host_kind(), c.kind) << c.input;
    EXPECT_EQ(u.hostname(), c.hostname) << c.input;
    EXPECT_EQ(u.has_host(), c.kind != HostKind::none) << c.input;
  }
}

TEST(UrlApi, SchemeAndPathShape) {
  Url mail = must_parse("MailTo:Who@Example.com");
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.protocol(), "mailto:");
  EXPECT_TRUE(mail.has_opaque_path());
  EXPECT_FALSE(mail.is_special());
  EXPECT_EQ(mail.path(), "Who@Example.com");

  Url web = must_parse("HTTPS://h/a");
  EXPECT_EQ(web.scheme(), "https");
  EXPECT_TRUE(web.is_special());
  EXPECT_FALSE(web.has_opaque_path());
}

TEST(UrlApi, ErrorsSayWhy) {
  // Several inputs sit just past a limit: 65536 is one above the largest port, 256 one above the
  // largest IPv4 byte, and "1.2.3.4.5" has one part too many. "a%2Fb" fails because the host is
  // decoded first and "/" may not stand in a domain.
  const std::pair<std::string_view, ParseError> cases[] = {
      {"relative/path", ParseError::missing_scheme},
      {"", ParseError::missing_scheme},
      {"https://", ParseError::empty_host},
      {"https://user@/", ParseError::empty_host},
      {"https://h:65536/", ParseError::invalid_port},
      {"https://h:8x/", ParseError::invalid_port},
      {"foo://a b/", ParseError::invalid_host},
      {"https://a%2Fb/", ParseError::invalid_domain},
      {"https://xn--a.com/", ParseError::invalid_domain},
      {"https://1.2.3.4.5/", ParseError::invalid_ipv4},
      {"https://256.1.1.1/", ParseError::invalid_ipv4},
      {"https://[::1::]/", ParseError::invalid_ipv6},
      {"https://[::1/", ParseError::invalid_ipv6},
  };
  for (const auto& [input, error] : cases) {
    auto u = try_parse(input);
    ASSERT_FALSE(u) << input << " parsed as " << u->href();
    EXPECT_EQ(u.error(), error) << input;
    EXPECT_FALSE(describe(u.error()).empty());
    EXPECT_FALSE(parse(input)) << input;
  }
  EXPECT_EQ(describe(ParseError::missing_scheme), "relative URL without a base");
}

TEST(UrlApi, BadUtf8BecomesReplacementCharacter) {
  Url u = must_parse("https://h/\xFF?\xC3#\xE2\x82");
  // EF BF BD is U+FFFD in UTF-8. The cut-off sequence E2 82 becomes one replacement character, not
  // one per byte.
  EXPECT_EQ(u.href(), "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse("https://\xFF.com/"));
}

TEST(UrlApi, RelativeResolutionKeepsBaseParts) {
  Url base = must_parse("https://u:p@h:8080/a/b?q#f");
  // The last segment "b" is dropped from "/a/b", then ".." removes "a", which leaves "/c". The new
  // query replaces "q", and the base's fragment is not inherited.
  Url r = must_parse("../c?n", &base);
  EXPECT_EQ(r.href(), "https://u:p@h:8080/c?n");
  EXPECT_EQ(r.username(), "u");
  EXPECT_EQ(r.password(), "p");
  EXPECT_EQ(r.origin(), "https://h:8080");
  // An absolute input ignores the base.
  EXPECT_EQ(must_parse("foo:bar", &base).href(), "foo:bar");
}

TEST(UrlApi, OriginsOfEveryKind) {
  // A blob URL takes the origin of the URL inside it, so one around https has a real origin and
  // one around file has "null".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://Example.com:443/x", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"ftp://h/", "ftp://h"},
      {"blob:https://h:1/uuid", "https://h:1"},
      {"blob:file:///x", "null"},
      {"file:///x", "null"},
      {"foo://h/", "null"},
      {"mailto:x@y", "null"},
  };
  for (const auto& [input, origin] : cases) EXPECT_EQ(must_parse(input).origin(), origin) << input;
}

TEST(UrlApi, LoopbackCallbackQueryReadsAsPairs) {
  Url u = must_parse("http://127.0.0.1:49152/?code=a%2Fb+c&state=0123456789abcdef0123456789abcdef#ignored");
  ASSERT_TRUE(u.query());
  // Pairs are split before decoding, and "+" becomes a space, so "a%2Fb+c" reads as "a/b c".
  auto pairs = parse_form_urlencoded(*u.query());
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"code", "a/b c"}));
  EXPECT_EQ(pairs[1].first, "state");
}

TEST(UrlApi, LargeInputsStayLinear) {
  std::string deep = "https://h/";
  // Each "a/../" cancels itself, so 20000 rounds must collapse to the root path. No time is
  // measured; quadratic work would show as a very slow run.
  for (int i = 0; i < 20000; ++i) deep += "a/../";
  EXPECT_EQ(must_parse(deep).href(), "https://h/");

  std::string wide = "https://h/" + std::string(1 << 20, 'x') + "?" + std::string(1 << 20, 'y');
  Url u = must_parse(wide);
  // The extra one is the path's leading slash.
  EXPECT_EQ(u.path().size(), (1u << 20) + 1);
  EXPECT_EQ(u.query()->size(), 1u << 20);
}

TEST(UrlApi, CopiesAreEqual) {
  Url a = must_parse("https://h/x?y#z");
  Url b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.hash(), "#z");
  // Equality takes the fragment into account, so dropping "#z" makes the URLs differ.
  EXPECT_NE(a, must_parse("https://h/x?y"));
}

}  // namespace
}  // namespace tessaron::url
