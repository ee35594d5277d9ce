/*
 * Exercises asset downloads from the URL check to the last byte written. HostRule and BucketRule
 * judge the host and path of a parsed URL; validate_url adds the scheme and credential checks and
 * answers the parsed form; fetch_to_writer refuses a URL before any request, then applies the
 * status, declared length and running size limits while it hands the body to a writer. The rule
 * tests need no network. The client and fetch tests talk to a local HttpTestServer, whose answers
 * must be registered by path before the request that needs them.
 */
#include "tessaron/clipboard/services/fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http_test_server.hpp"
#include "tessaron/build_config.hpp"

namespace {

using namespace tessaron::clipboard::services;
using fetch::BucketRule;
using fetch::FetchPolicy;
using fetch::HostRule;
using tessaron::clipboard::testing::Answer;
using tessaron::clipboard::testing::HttpTestServer;
namespace url = tessaron::url;
namespace build_config = tessaron::build_config;

// "https://<prefix><service domain><rest>"
std::string s3(std::string_view prefix, std::string_view rest) {
  // The domain constant begins with its own dot, so a prefix is given without a trailing one. The
  // rest follows the domain directly and can therefore add a port or even lengthen the host, as
  // the ".evil.example" case does.
  return "https://" + std::string(prefix) + std::string(build_config::kAssetServiceDomain) + std::string(rest);
}

// A text that does not parse fails the test as well as counting as refused, so a mistyped URL
// cannot pass for an expected refusal.
bool allows(const HostRule& rule, const std::string& text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed && rule.allows(*parsed);
}

struct Case {
  std::string url;
  bool allowed;
};

// ---- HostRule ----

const HostRule kNamed{BucketRule::named("my-bucket"), std::string("us-east-1")};

TEST(HostRule, HostFormsPortsAndSchemes) {
  // The bucket may stand in the host or in the path, and the region may be left out, which reads
  // as us-east-1, the region of kNamed. Port 80 is not the default for https, so it stays in the
  // URL and is refused. The service domain must end the host: with ".evil.example" after it, the
  // host belongs to someone else.
  const std::vector<Case> cases = {
      {s3("my-bucket.s3", "/key"), true},
      {s3("my-bucket.s3.us-east-1", "/key"), true},
      {s3("s3", "/my-bucket/key"), true},
      {s3("s3.us-east-1", "/my-bucket/key"), true},
      {s3("MY-BUCKET.S3.US-EAST-1", "/key"), true},  // the parser lower-cases the host
      {s3("my-bucket.s3", ":443/key"), true},          // the default port is dropped
      {s3("my-bucket.s3", ":8443/key"), false},
      {s3("my-bucket.s3", ":80/key"), false},
      {"http://my-bucket.s3" + std::string(build_config::kAssetServiceDomain) + "/key", false},
      {s3("my-bucket.s3", "/"), true},  // virtual-hosted needs no key
      {s3("my-bucket.s3", "/key?a=%2e#%2f"), true},  // query and fragment are not the path
      {s3("my-bucket", "/key"), false},
      {s3("my-bucket.s3-us-east-1", "/key"), false},
      {"https://" + std::string(build_config::kAssetServiceDomain.substr(1)) + "/my-bucket/key", false},
      {s3("my-bucket.s3", ".evil.example/key"), false},
      {"https://my-bucket.s3.example.com/key", false},
      {"https://127.0.0.1/my-bucket/key", false},
      {"https://[::1]/my-bucket/key", false},
      {s3("other-bucket.s3", "/key"), false},
      {s3("my-bucket.s3.eu-west-1", "/key"), false},
      {s3("s3.eu-west-1", "/my-bucket/key"), false},
      {s3("s3.not-a-region", "/my-bucket/key"), false},  // path style, refused on the region
      {s3("s3.s3", "/my-bucket/key"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(allows(kNamed, c.url), c.allowed) << c.url;
}

TEST(HostRule, PathStyleNeedsBucketAndKey) {
  // In path style the first segment is the bucket, and whatever follows the next slash is the key,
  // which must not be empty. "/my-bucket//" leaves "/" as the key, while "/my-bucket/" leaves
  // nothing.
  const std::vector<Case> cases = {
      {s3("s3", "/my-bucket/k"), true},
      {s3("s3", "/my-bucket//"), true},  // a key may be a single slash
      {s3("s3", "/my-bucket/a/b/c.png"), true},
      {s3("s3", "/my-bucket"), false},
      {s3("s3", "/my-bucket/"), false},
      {s3("s3", "/"), false},
      {s3("s3", ""), false},
      {s3("s3", "//key"), false},          // empty bucket
      {s3("s3", "/My-Bucket/key"), false},  // the path keeps its case
  };
  for (const auto& c : cases) EXPECT_EQ(allows(kNamed, c.url), c.allowed) << c.url;
}

TEST(HostRule, EncodedSeparatorsAndDotSegments) {
  // An encoded dot, slash or backslash that is still in the path after parsing is refused, in
  // either hex case. A cut-off "%2" is no such escape and passes. The last row shows why the rule
  // must see the resolved path: it becomes "/other/key", so the bucket is "other" and not
  // "my-bucket".
  const std::vector<Case> cases = {
      {s3("my-bucket.s3", "/a%2eb"), false},
      {s3("my-bucket.s3", "/a%2Eb"), false},
      {s3("my-bucket.s3", "/a%2fb"), false},
      {s3("my-bucket.s3", "/a%2Fb"), false},
      {s3("my-bucket.s3", "/a%5cb"), false},
      {s3("my-bucket.s3", "/a%5Cb"), false},
      {s3("s3", "/my-bucket%2fkey"), false},
      {s3("my-bucket.s3", "/a%2"), true},
      {s3("my-bucket.s3", "/a%252e"), true},  // an encoded percent sign is not an encoded dot
      // Whole dot segments, plain or encoded, are resolved by the parser first.
      {s3("s3", "/my-bucket/%2e/key"), true},
      {s3("s3", "/my-bucket/%2E%2e/my-bucket/key"), true},
      {s3("s3", "/other/../my-bucket/key"), true},
      {s3("s3", "/my-bucket/key/.."), false},  // resolves to "/my-bucket/"
      // In an https URL a backslash reads as a slash.
      {s3("s3", "\\my-bucket\\key"), true},
      {s3("s3", "/my-bucket\\..\\other\\key"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(allows(kNamed, c.url), c.allowed) << c.url;
}

TEST(HostRule, RegionInHost) {
  // Both rules take any bucket, so in their rows the region decides.
  const HostRule any_region{BucketRule::any(), std::nullopt};
  const HostRule eu{BucketRule::any(), std::string("eu-west-1")};
  // A region that is left open must still have the shape of one, which "eu-west" and "dualstack"
  // lack. The eu rule refuses a host without a region because that stands for us-east-1. Rules are
  // held by pointer so that kNamed can share the table.
  const std::vector<std::tuple<const HostRule*, std::string, bool>> cases = {
      {&any_region, s3("b-1.s3.eu-west-1", "/k"), true},
      {&any_region, s3("b-1.s3.us-gov-west-1", "/k"), true},
      {&any_region, s3("b-1.s3", "/k"), true},  // no region reads as us-east-1
      {&any_region, s3("b-1.s3.eu-west", "/k"), false},
      {&any_region, s3("b-1.s3.dualstack", "/k"), false},
      {&eu, s3("b-1.s3.eu-west-1", "/k"), true},
      {&eu, s3("b-1.s3", "/k"), false},
      {&eu, s3("s3", "/b-1/k"), false},
      {&eu, s3("s3.eu-west-1", "/b-1/k"), true},
      // Two ".s3." split at the last: the bucket keeps the first.
      {&any_region, s3("a.s3.b.s3.eu-west-1", "/k"), true},
      {&kNamed, s3("a.s3.b.s3.us-east-1", "/k"), false},
  };
  for (const auto& [rule, text, allowed] : cases) EXPECT_EQ(allows(*rule, text), allowed) << text;
  // Naming the bucket proves where the split falls: the host reads as bucket "a.s3.b" in
  // eu-west-1, not as bucket "a" followed by something that is no region.
  const HostRule split{BucketRule::named("a.s3.b"), std::string("eu-west-1")};
  EXPECT_TRUE(allows(split, s3("a.s3.b.s3.eu-west-1", "/k")));
}

TEST(HostRule, BucketNamesInHostAndPath) {
  // Any bucket is allowed and the region matches the hosts below, so the name rules alone decide.
  const HostRule any{BucketRule::any(), std::string("us-east-1")};
  const std::string name63(63, 'a');
  const std::string name64(64, 'a');
  const std::vector<Case> cases = {
      {s3("abc.s3", "/k"), true},
      {s3("ab.s3", "/k"), false},
      {s3(name63 + ".s3", "/k"), true},
      {s3("s3", "/" + name64 + "/k"), false},
      {s3("s3", "/" + name63 + "/k"), true},
      {s3("s3", "/ab/k"), false},
      {s3("s3", "/abc/k"), true},
      {s3("s3", "/my_bucket/k"), false},
      {s3("s3", "/-abc/k"), false},
      {s3("s3", "/abc-/k"), false},
      {s3("s3", "/.abc/k"), false},
      {s3("s3", "/10.0.0.1/k"), false},
      {s3("s3", "/300.1.1.1/k"), true},
      {s3("xn--bcher-kva.s3", "/k"), false},
      {s3("b\xc3\xbc" "cher.s3", "/k"), false},  // reaches the rule as "xn--bcher-kva"
  };
  for (const auto& c : cases) EXPECT_EQ(allows(any, c.url), c.allowed) << c.url;
}

TEST(HostRule, BucketRules) {
  // The host names no region and so reads as us-east-1, which lets it match a rule for that
  // region.
  const std::string in_east = s3("my-bucket.s3", "/k");
  const std::string in_west = s3("my-bucket.s3.eu-west-1", "/k");
  // An unset rule refuses, and a named list refuses when its region is absent or empty, while the
  // any rule works without one. List entries are trimmed and then compared whole and with case, so
  // "my-bucket-2" does not admit "my-bucket", and a "*" inside a list is no wildcard.
  const std::vector<std::tuple<HostRule, std::string, bool>> cases = {
      {HostRule{BucketRule::unset(), std::string("us-east-1")}, in_east, false},
      {HostRule{BucketRule::named("my-bucket"), std::nullopt}, in_east, false},  // a list needs a region
      {HostRule{BucketRule::named("my-bucket"), std::string("")}, in_east, false},
      {HostRule{BucketRule::any(), std::nullopt}, in_west, true},
      {HostRule{BucketRule::any(), std::string("us-east-1")}, in_east, true},
      {HostRule{BucketRule::any(), std::string("us-east-1")}, in_west, false},
      {HostRule{BucketRule::named(" alpha , my-bucket ,gamma"), std::string("us-east-1")}, in_east, true},
      {HostRule{BucketRule::named("alpha,gamma"), std::string("us-east-1")}, in_east, false},
      {HostRule{BucketRule::named("My-Bucket"), std::string("us-east-1")}, in_east, false},
      {HostRule{BucketRule::named("my-bucket-2"), std::string("us-east-1")}, in_east, false},
      {HostRule{BucketRule::named("alpha,*"), std::string("us-east-1")}, in_east, false},
  };
  for (const auto& [rule, text, allowed] : cases)
    EXPECT_EQ(allows(rule, text), allowed) << rule.buckets.text() << " " << text;
}

TEST(BucketRule, FromSetting) {
  // Surrounding blanks are dropped before the kind is chosen, so a setting of blanks alone is
  // unset and " * " is still the wildcard.
  EXPECT_EQ(BucketRule::from_setting("").kind(), BucketRule::Kind::unset);
  EXPECT_EQ(BucketRule::from_setting(" \t ").kind(), BucketRule::Kind::unset);
  EXPECT_EQ(BucketRule::from_setting(" * ").kind(), BucketRule::Kind::any);
  // The outer blanks go, but text() keeps those around the comma. Entries are trimmed when
  // compared, so "a-b" is accepted, while the whole text is not an entry and is refused.
  const auto named = BucketRule::from_setting("  a-b , c-d  ");
  EXPECT_EQ(named.kind(), BucketRule::Kind::named);
  EXPECT_EQ(named.text(), "a-b , c-d");
  EXPECT_TRUE(named.accepts("a-b"));
  EXPECT_TRUE(named.accepts("c-d"));
  EXPECT_FALSE(named.accepts("a-b , c-d"));
  // The star means any bucket just when it is the entire setting.
  EXPECT_EQ(BucketRule::from_setting("*,a").kind(), BucketRule::Kind::named);
}

// ---- helpers ----

TEST(RegionAllowed, Shapes) {
  // Without a configured region the shape alone decides. The accepted rows are two lower-case
  // letters, one or more lower-case words and a number, joined by single hyphens. "us-1" has no
  // word, "us-gov--1" has an empty one, and "us-east-1a" does not end in a number.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"us-east-1", true},  {"ap-southeast-2", true}, {"us-gov-west-1", true}, {"eu-central-12", true},
      {"us-1", false},      {"us--1", false},         {"use-1", false},        {"u-east-1", false},
      {"us-east-", false},  {"us-east-1-", false},    {"us-east", false},      {"us", false},
      {"", false},          {"US-east-1", false},     {"us-East-1", false},    {"us-east-1a", false},
      {"us-ea5t-1", false}, {"us-gov--1", false},     {"-us-east-1", false},   {"us-east-x", false},
  };
  for (const auto& [region, shaped] : cases) EXPECT_EQ(fetch::region_allowed(region, std::nullopt), shaped) << region;
}

TEST(RegionAllowed, ConfiguredRegionMustMatchExactly) {
  EXPECT_TRUE(fetch::region_allowed("us-east-1", std::string_view("us-east-1")));
  EXPECT_FALSE(fetch::region_allowed("eu-west-1", std::string_view("us-east-1")));
  // An empty configured region is not the same as none: it is compared like any other value, so a
  // well-formed region fails to match it.
  EXPECT_FALSE(fetch::region_allowed("us-east-1", std::string_view("")));
  EXPECT_FALSE(fetch::region_allowed("us-1", std::string_view("us-1")));  // the shape comes first
}

TEST(IsBucketName, Rules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"abc", true},
      {std::string(63, 'z'), true},
      {"ab", false},
      {std::string(64, 'z'), false},
      {"", false},
      {"a.b-c.9", true},
      {"my..bucket", false},
      {"My-bucket", false},
      {"my_bucket", false},
      {"my bucket", false},
      {"-abc", false},
      {"abc-", false},
      {".abc", false},
      {"abc.", false},
      {"192.168.0.1", false},
      {"010.0.0.1", false},
      {"0.0.0.0", false},
      {"255.255.255.255", false},
      {"256.1.1.1", true},
      {"300.1.1.1", true},
      {"1.2.3", true},
      {"1.2.3.4.5", true},
      {"xn--abc", false},
      {"sthree-abc", false},
      {"amzn-s3-demo-abc", false},
      {"my-xn--bucket", true},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(fetch::is_bucket_name(name), valid) << name;
}

TEST(DeclaredLength, UsableValues) {
  // Blanks around the value and one leading plus are accepted; the rest must be decimal digits.
  // The largest 64-bit value is kept, and one more gives no value instead of wrapping round to a
  // small length that would slip under the limits.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"0", 0},
      {"100", 100},
      {"+100", 100},
      {"007", 7},
      {" 12\t", 12},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1\x01", std::nullopt},
      {"1\x7f", std::nullopt},
      {"1\xc3\xa9", std::nullopt},
  };
  for (const auto& [value, length] : cases) EXPECT_EQ(fetch::declared_length(value), length) << value;
}

// ---- validate_url and the shipped policy ----

struct AllowAll final : fetch::UrlRule {
  // Lets the fetch tests reach the local server, whose address a HostRule refuses.
  bool allows(const url::Url&) const override { return true; }
};

// Plain http is let through as well, because the local server is reached over it. The size limit
// stays at the shipped maximum unless a test passes a smaller one.
FetchPolicy permissive(std::uint64_t max_bytes = fetch::kMaxAssetBytes) {
  return FetchPolicy{std::make_shared<AllowAll>(), max_bytes, false};
}

TEST(ValidateUrl, SchemeCredentialsAndRule) {
  // The policies differ from each other by one step, which shows where a URL is stopped: lenient
  // is strict without the https demand, and https_any is open with it.
  const FetchPolicy strict{std::make_shared<HostRule>(kNamed), fetch::kMaxAssetBytes, true};
  FetchPolicy lenient = strict;
  lenient.https_only = false;
  FetchPolicy https_any = permissive();
  https_any.https_only = true;
  const FetchPolicy open = permissive();
  // A policy without a rule refuses the URL; a missing rule does not mean that everything is
  // allowed.
  const FetchPolicy no_rule{nullptr, fetch::kMaxAssetBytes, false};

  const std::string good = s3("my-bucket.s3", "/key");
  const std::string http_good = "http://my-bucket.s3" + std::string(build_config::kAssetServiceDomain) + "/key";
  const std::vector<std::tuple<const FetchPolicy*, std::string, bool>> cases = {
      {&strict, good, true},
      {&strict, http_good, false},
      {&lenient, http_good, false},  // past the scheme step, refused by the rule
      {&open, "http://anything/", true},
      {&https_any, "http://anything/", false},
      {&https_any, "https://anything/", true},
      {&lenient, "ftp://my-bucket.s3" + std::string(build_config::kAssetServiceDomain) + "/key", false},
      {&strict, "https://user@" + good.substr(8), false},
      {&strict, "https://:secret@" + good.substr(8), false},
      {&strict, "https://user:secret@" + good.substr(8), false},
      {&strict, "not a url", false},
      {&strict, "https://", false},
      {&strict, "", false},
      {&no_rule, "http://anything/", false},
  };
  for (const auto& [policy, text, ok] : cases) {
    auto result = fetch::validate_url(*policy, text);
    EXPECT_EQ(result.has_value(), ok) << text;
    if (!result) {
      // A parse failure, a wrong scheme, credentials and a refusal by the rule share one error, so
      // a caller cannot tell from it which step failed.
      EXPECT_EQ(result.error(), fetch::kUrlNotAllowed) << text;
    }
  }
  // The rule alone does not look at credentials.
  EXPECT_TRUE(allows(kNamed, "https://user:secret@" + good.substr(8)));
}

TEST(ValidateUrl, AnswersTheParsedForm) {
  const FetchPolicy policy{std::make_shared<HostRule>(kNamed), fetch::kMaxAssetBytes, true};
  // In the path "." is dropped and ".." removes "b", which turns "/a/./b/../key" into "/a/key".
  auto result = fetch::validate_url(policy, s3("MY-BUCKET.S3", ":443/a/./b/../key"));
  ASSERT_TRUE(result);
  // The caller receives the form that was checked, so it need not parse the original text a second
  // time and risk a different reading.
  EXPECT_EQ(result->href(), s3("my-bucket.s3", "/a/key"));
}

TEST(FetchPolicy, ShippedPolicy) {
  const FetchPolicy policy = FetchPolicy::s3();
  // The maximum is 8 * 1024 * 1024 bytes. It is written out here instead of taken from
  // kMaxAssetBytes, so a change to the constant shows up as a failure.
  EXPECT_EQ(policy.max_bytes, 8'388'608u);
  EXPECT_TRUE(policy.https_only);
  ASSERT_TRUE(policy.rule);
  const std::string bucket(build_config::kAssetBucket);
  const std::string region(build_config::kAssetRegion);
  // Bucket and region come from the build configuration, so the shipped rule is tested with the
  // values it was built with, in both host styles.
  EXPECT_TRUE(fetch::validate_url(policy, s3(bucket + ".s3." + region, "/copies/a.png")));
  EXPECT_TRUE(fetch::validate_url(policy, s3("s3." + region, "/" + bucket + "/copies/a.png")));
  // From here one part at a time is wrong: first the bucket, then the region.
  EXPECT_FALSE(fetch::validate_url(policy, s3("someone-else.s3." + region, "/a.png")));
  EXPECT_FALSE(fetch::validate_url(policy, s3(bucket + ".s3.ap-south-1", "/a.png")));
}

// ---- the HTTP client ----

TEST(Agent, HandsBackRedirectsAndErrorStatuses) {
  HttpTestServer server;
  // An answer holds the status line and headers without the closing blank line, then the body,
  // then a number of further body bytes for the server to produce.
  server.answer("/moved", {"HTTP/1.1 301 Moved Permanently\r\nLocation: /target\r\nContent-Length: 0\r\n", {}, 0});
  server.answer("/target", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "ok", 0});
  server.answer("/gone", {"HTTP/1.1 410 Gone\r\nContent-Length: 4\r\n", "gone", 0});

  auto client = transfer::agent();
  ASSERT_TRUE(client);
  std::vector<std::uint16_t> statuses;
  std::string body;
  // Both callbacks collect over the two requests. Had the client followed the redirect, a 200
  // would appear among the statuses and "ok" in the body.
  const auto head = [&](const transfer::ResponseHead& h) {
    statuses.push_back(h.status);
    return true;
  };
  const auto sink = [&](std::string_view piece) {
    body.append(piece);
    return true;
  };
  // A 301 or a 410 is a completed transfer to the client, so get succeeds. Turning such a status
  // into an error is left to fetch_to_writer.
  auto moved = client->get(server.url("/moved"), head, sink);
  ASSERT_TRUE(moved) << moved.error().message;
  auto gone = transfer::agent()->get(server.url("/gone"), head, sink);
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_EQ(statuses, (std::vector<std::uint16_t>{301, 410}));
  EXPECT_EQ(body, "gone");
  EXPECT_EQ(server.hits("/target"), 0);
}

TEST(Agent, HeadersAreReadWithoutRegardToCase) {
  HttpTestServer server;
  // The header comes twice in different case: the first one wins, and the blanks around its value
  // are trimmed, so "  first " reads as "first".
  server.answer("/h", {"HTTP/1.1 200 OK\r\nX-One:  first \r\ncontent-LENGTH: 0\r\nx-one: second\r\n", {}, 0});
  std::optional<std::string> one;
  std::optional<std::string> length;
  auto result = transfer::agent()->get(
      server.url("/h"),
      [&](const transfer::ResponseHead& h) {
        one = h.header("x-one");
        length = h.header("Content-Length");
        return true;
      },
      [](std::string_view) { return true; });
  ASSERT_TRUE(result);
  EXPECT_EQ(one, "first");
  EXPECT_EQ(length, "0");
}

// ---- fetch_to_writer ----

class FetchToWriter : public ::testing::Test {
 protected:
  // Clears the buffer first, so a test can check what this one call wrote. Leaving out the
  // expected length tests the policy maximum alone. Although the method is itself called fetch,
  // fetch:: inside it still means the namespace, since a name before :: is looked up among
  // namespaces and types.
  std::expected<std::uint64_t, std::string> fetch(const std::string& path, std::optional<std::uint64_t> expected = {}) {
    buffer_.clear();
    return fetch::fetch_to_writer(permissive(), server_.url(path), expected, buffer_);
  }

  // The length is taken as text so that tests can also send values that are no plain number, such
  // as "+5" or "abc".
  static std::string with_length(std::string_view length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::string(length) + "\r\n";
  }
  // Without a length or chunks, the body ends where the server closes the connection.
  static constexpr std::string_view kNoLength = "HTTP/1.1 200 OK\r\n";

  // GoogleTest builds a new fixture for each test, so registered answers and hit counts do not
  // carry over from one test to the next.
  HttpTestServer server_;
  std::string buffer_;
};

TEST_F(FetchToWriter, SuccessfulBodies) {
  // The first answers give the same five bytes but mark the end of the body differently: by a
  // length, by closing the connection, by a signed length and by chunks.
  server_.answer("/len", {with_length("5"), "hello", 0});
  server_.answer("/nolen", {std::string(kNoLength), "hello", 0});
  server_.answer("/plus", {with_length("+5"), "hello", 0});
  server_.answer("/empty", {"HTTP/1.1 204 No Content\r\n", {}, 0});
  // Chunks of two and three bytes make up "hello" and the zero chunk ends it. The sizes and line
  // ends must not reach the buffer or the count.
  server_.answer("/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n", 0});
  // The declared length ends the body, even while the server keeps the
  // connection open and sends more.
  server_.answer("/kept", {with_length("5"), "hello, and more", 0, true});
  for (const std::string path : {"/len", "/nolen", "/plus", "/chunked", "/kept"}) {
    auto result = fetch(path);
    ASSERT_TRUE(result) << path << ": " << result.error();
    EXPECT_EQ(*result, 5u) << path;
    EXPECT_EQ(buffer_, "hello") << path;
  }
  // A 204 has no body, and that is a success of zero bytes, not an error.
  auto empty = fetch("/empty");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, 0u);
  // The connection stays open and nothing follows, so the fetch has to finish on the declared
  // zero; waiting for the server to close would hang.
  server_.answer("/kept-empty", {with_length("0"), {}, 0, true});
  auto kept_empty = fetch("/kept-empty");
  ASSERT_TRUE(kept_empty) << kept_empty.error();
  EXPECT_EQ(*kept_empty, 0u);
}

TEST_F(FetchToWriter, StatusesOutsideSuccess) {
  server_.answer("/301", {"HTTP/1.1 301 Moved Permanently\r\nLocation: /target\r\nContent-Length: 0\r\n", {}, 0});
  server_.answer("/302", {"HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 0\r\n", {}, 0});
  server_.answer("/304", {"HTTP/1.1 304 Not Modified\r\n", {}, 0});
  server_.answer("/308", {"HTTP/1.1 308 Permanent Redirect\r\nLocation: /target\r\nContent-Length: 0\r\n", {}, 0});
  server_.answer("/404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n", "not found", 0});
  server_.answer("/503", {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n", "busy", 0});
  server_.answer("/target", {with_length("2"), "ok", 0});
  // A 304 carries no Location, yet it gets the same text as the real redirects: none of them
  // delivers the asset.
  const std::string redirect(fetch::kRedirect);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/301", redirect},
      {"/302", redirect},
      {"/304", redirect},
      {"/308", redirect},
      {"/404", "Download failed with HTTP status 404"},
      {"/503", "Download failed with HTTP status 503"},
  };
  for (const auto& [path, text] : cases) {
    auto result = fetch(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), text) << path;
    // The error pages "not found" and "busy" must not end up in the output, so the status has to
    // be judged before a piece of the body is passed on.
    EXPECT_EQ(buffer_, "") << path;
  }
  EXPECT_EQ(server_.hits("/target"), 0);
}

TEST_F(FetchToWriter, DeclaredLengthAboveMaximumFailsBeforeTheBody) {
  // The two sizes sit on either side of the limit: 8,388,608 bytes are still accepted, one more is
  // not.
  server_.answer("/big", {with_length("8388609"), {}, 8'388'609});
  server_.answer("/max", {with_length("8388608"), {}, 8'388'608});
  auto big = fetch("/big");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), fetch::kExceedsExpected);
  // The empty buffer shows that the header alone caused the refusal. The running limit gives the
  // same error, but it would have let part of the body through first.
  EXPECT_EQ(buffer_.size(), 0u);

  auto max = fetch("/max");
  ASSERT_TRUE(max) << max.error();
  EXPECT_EQ(*max, 8'388'608u);
}

TEST_F(FetchToWriter, UndeclaredBodyStopsOneBytePastTheMaximum) {
  // No length is declared, so counting the received bytes is the only thing that can stop this
  // body.
  server_.answer("/huge", {std::string(kNoLength), {}, 10'000'000});
  std::uint64_t written = 0;
  std::size_t largest_piece = 0;
  // The writer is a callable here instead of a string, which makes the size of each piece visible.
  auto result = fetch::fetch_to_writer(permissive(), server_.url("/huge"), std::nullopt, [&](std::string_view piece) {
    written += piece.size();
    largest_piece = std::max(largest_piece, piece.size());
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), fetch::kExceedsExpected);
  // At most the maximum was handed over, and the read stopped within one piece of it.
  EXPECT_LE(written, 8'388'608u);
  // The lower bound catches a read that gives up too soon: as long as a full piece still fits
  // below the maximum, reading has to go on.
  EXPECT_GT(written, 8'388'608u - fetch::kReadPieceBytes);
  EXPECT_LE(largest_piece, fetch::kReadPieceBytes);
}

TEST_F(FetchToWriter, SmallerPolicyMaximum) {
  server_.answer("/eleven", {std::string(kNoLength), "hello world", 0});
  server_.answer("/ten", {std::string(kNoLength), "hello worl", 0});
  // These calls pass their own policy and so bypass the fixture's fetch, which would have cleared
  // the buffer.
  buffer_.clear();
  auto eleven = fetch::fetch_to_writer(permissive(10), server_.url("/eleven"), std::nullopt, buffer_);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), fetch::kExceedsExpected);
  EXPECT_LE(buffer_.size(), 10u);
  // The buffer is not cleared between the two calls, so the returned count is checked here and not
  // the buffer's size.
  auto ten = fetch::fetch_to_writer(permissive(10), server_.url("/ten"), std::nullopt, buffer_);
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(*ten, 10u);
}

TEST_F(FetchToWriter, ExpectedLength) {
  const std::string b99(99, 'x');
  const std::string b100(100, 'x');
  const std::string b101(101, 'x');
  server_.answer("/declared-99", {with_length("99"), b99, 0});
  server_.answer("/declared-100", {with_length("100"), b100, 0});
  server_.answer("/declared-plus-100", {with_length("+100"), b100, 0});
  server_.answer("/declared-101", {with_length("101"), b101, 0});
  server_.answer("/plain-99", {std::string(kNoLength), b99, 0});
  server_.answer("/plain-100", {std::string(kNoLength), b100, 0});
  server_.answer("/plain-101", {std::string(kNoLength), b101, 0});

  const std::string manifest(fetch::kManifestMismatch);
  const std::string exceeds(fetch::kExceedsExpected);
  struct Row {
    std::string path;
    // No value means that the fetch must succeed.
    std::optional<std::string> error;
    std::size_t buffered;  // at most this many for a body refused part-way
  };
  // With 100 bytes expected, a shorter body is a manifest mismatch and a longer one exceeds the
  // expected size. A declared length settles this before the body, so nothing is buffered. Without
  // one, the short body is found out at its end, after 99 bytes, and the long one once the 101st
  // byte arrives.
  const std::vector<Row> rows = {
      {"/declared-99", manifest, 0},  // refused on the header, before the body
      {"/declared-100", std::nullopt, 100},
      {"/declared-plus-100", std::nullopt, 100},
      {"/declared-101", exceeds, 0},
      {"/plain-99", manifest, 99},  // refused at the end of the body
      {"/plain-100", std::nullopt, 100},
      {"/plain-101", exceeds, 100},
  };
  for (const auto& row : rows) {
    auto result = fetch(row.path, 100);
    if (row.error) {
      ASSERT_FALSE(result) << row.path;
      EXPECT_EQ(result.error(), *row.error) << row.path;
    } else {
      ASSERT_TRUE(result) << row.path << ": " << result.error();
      EXPECT_EQ(*result, 100u) << row.path;
    }
    // How much of the 101 bytes was passed on before the refusal depends on how they were split
    // into pieces, so just an upper bound can be checked.
    if (row.path == "/plain-101") {
      EXPECT_LE(buffer_.size(), row.buffered) << row.path;
    } else {
      EXPECT_EQ(buffer_.size(), row.buffered) << row.path;
    }
  }
}

TEST_F(FetchToWriter, UnusableDeclaredLengthIsIgnored) {
  // A value that is no number, or too large for 64 bits, declares nothing:
  // the body runs to the end of the connection and the running limits decide.
  for (const std::string value : {"abc", "3abc", "-5", "99999999999999999999"}) {
    // The path is registered again for each value, and the new answer has to replace the earlier
    // one, or the later values would not be sent.
    server_.answer("/small", {with_length(value), "hello", 0});
    auto small = fetch("/small", 5);
    ASSERT_TRUE(small) << value << ": " << small.error();
    EXPECT_EQ(buffer_, "hello") << value;
    // The same five bytes now fall one short of what is expected, which shows at the end of the
    // body since the header declared nothing usable.
    auto short_of_expected = fetch("/small", 6);
    ASSERT_FALSE(short_of_expected) << value;
    EXPECT_EQ(short_of_expected.error(), fetch::kManifestMismatch) << value;
    // The bytes stay in the buffer although the fetch failed: pieces are written as they arrive
    // and are not taken back, so a caller must discard its output on an error.
    EXPECT_EQ(buffer_, "hello") << value;
  }
  // An unusable length must not switch off the running maximum either.
  server_.answer("/huge", {with_length("abc"), {}, 10'000'000});
  auto huge = fetch("/huge");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), fetch::kExceedsExpected);
  EXPECT_LE(buffer_.size(), 8'388'608u);
  EXPECT_GT(buffer_.size(), 8'388'608u - fetch::kReadPieceBytes);
}

TEST_F(FetchToWriter, TruncatedBodyGivesTheClientsError) {
  // The server promises 100 bytes and closes the connection after 50.
  server_.answer("/short", {with_length("100"), std::string(50, 'x'), 0});
  auto result = fetch("/short");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  // The wording belongs to the HTTP client and is passed on as it is, so the test checks that the
  // text is not empty and is none of these fixed errors.
  for (std::string_view ours : {fetch::kUnreachable, fetch::kExceedsExpected, fetch::kManifestMismatch})
    EXPECT_NE(result.error(), ours);
}

TEST_F(FetchToWriter, UnreachableServer) {
  // Nothing listens on this port, and the permissive policy lets the URL through, so the failure
  // comes from connecting and not from the URL check.
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::closed_port()) + "/asset";
  std::string buffer;
  auto result = fetch::fetch_to_writer(permissive(), url, std::nullopt, buffer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), fetch::kUnreachable);
}

TEST_F(FetchToWriter, RefusedUrlIsNeverRequested) {
  server_.answer("/asset", {with_length("2"), "ok", 0});
  std::string buffer;
  // The shipped policy does not admit the local server's address. A working answer is registered
  // all the same, so that a request sent by mistake would reach the server and be counted.
  auto result = fetch::fetch_to_writer(FetchPolicy::s3(), server_.url("/asset"), std::nullopt, buffer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), fetch::kUrlNotAllowed);
  EXPECT_EQ(server_.hits("/asset"), 0);
}

}  // namespace
