// The object-storage URL rule in one table of URLs, its helpers, and the
// guarded download against the object-store stand-in over HTTPS.
#include "tessaron/object-storage/fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tessaron/build_config.hpp"
#include "tessaron/test-support/object_store.hpp"

namespace {

using tessaron::object_storage::BucketRule;
using tessaron::object_storage::FetchPolicy;
using tessaron::object_storage::HostRule;
using tessaron::object_storage::kMaxAssetBytes;
using tessaron::test_support::ObjectStore;
using tessaron::test_support::StoreAnswer;
namespace url = tessaron::url;
namespace object_storage = tessaron::object_storage;
namespace build_config = tessaron::build_config;

const std::string kDomain(build_config::kAssetServiceDomain);

// "https://<prefix><service domain><rest>"
std::string s3(std::string_view prefix, std::string_view rest) {
  return "https://" + std::string(prefix) + kDomain + std::string(rest);
}

// ---- the URL rule ----

// What the rule and the whole check answer for a URL.
enum class Verdict {
  refused,
  allowed,
  rule_only,  // the rule allows it, validate_url refuses it (credentials)
};

struct PolicyCase {
  const char* policy;  // a name of kPolicies
  std::string url;
  Verdict verdict;
};

const std::string name63(63, 'a');
const std::string name64(64, 'a');

const std::map<std::string, FetchPolicy>& policies() {
  static const std::map<std::string, FetchPolicy> named = {
      {"my-bucket", {HostRule{BucketRule::named("my-bucket"), std::string("us-east-1")}, kMaxAssetBytes, true}},
      {"my-bucket, any scheme",
       {HostRule{BucketRule::named("my-bucket"), std::string("us-east-1")}, kMaxAssetBytes, false}},
      {"any bucket, any region", {HostRule{BucketRule::any(), std::nullopt}, kMaxAssetBytes, true}},
      {"any bucket, us-east-1", {HostRule{BucketRule::any(), std::string("us-east-1")}, kMaxAssetBytes, true}},
      {"any bucket, eu-west-1", {HostRule{BucketRule::any(), std::string("eu-west-1")}, kMaxAssetBytes, true}},
      {"unset", {HostRule{BucketRule::unset(), std::string("us-east-1")}, kMaxAssetBytes, true}},
      {"named, no region", {HostRule{BucketRule::named("my-bucket"), std::nullopt}, kMaxAssetBytes, true}},
      {"named, empty region", {HostRule{BucketRule::named("my-bucket"), std::string("")}, kMaxAssetBytes, true}},
      {"list with spaces",
       {HostRule{BucketRule::named(" alpha , my-bucket ,gamma"), std::string("us-east-1")}, kMaxAssetBytes,
        true}},
      {"list without it", {HostRule{BucketRule::named("alpha,gamma"), std::string("us-east-1")}, kMaxAssetBytes,
                           true}},
      {"capital name", {HostRule{BucketRule::named("My-Bucket"), std::string("us-east-1")}, kMaxAssetBytes,
                        true}},
      {"longer name", {HostRule{BucketRule::named("my-bucket-2"), std::string("us-east-1")}, kMaxAssetBytes,
                       true}},
      {"star in a list", {HostRule{BucketRule::named("alpha,*"), std::string("us-east-1")}, kMaxAssetBytes,
                          true}},
      {"a.s3.b", {HostRule{BucketRule::named("a.s3.b"), std::string("eu-west-1")}, kMaxAssetBytes, true}},
  };
  return named;
}

TEST(UrlPolicy, AcceptedAndRefused) {
  using enum Verdict;
  const std::vector<PolicyCase> cases = {
      // Host forms.
      {"my-bucket", s3("my-bucket.s3", "/key"), allowed},
      {"my-bucket", s3("my-bucket.s3.us-east-1", "/key"), allowed},
      {"my-bucket", s3("s3", "/my-bucket/key"), allowed},
      {"my-bucket", s3("s3.us-east-1", "/my-bucket/key"), allowed},
      {"my-bucket", s3("MY-BUCKET.S3.US-EAST-1", "/key"), allowed},  // the parser lower-cases the host
      {"my-bucket", s3("my-bucket.s3", "/"), allowed},                 // virtual-hosted needs no key
      {"my-bucket", s3("my-bucket.s3", "/key?a=%2e#%2f"), allowed},    // query and fragment are not the path
      {"my-bucket", s3("my-bucket", "/key"), refused},
      {"my-bucket", s3("my-bucket.s3-us-east-1", "/key"), refused},
      {"my-bucket", "https://" + kDomain.substr(1) + "/my-bucket/key", refused},
      {"my-bucket", s3("my-bucket.s3", ".evil.example/key"), refused},
      {"my-bucket", "https://my-bucket.s3.example.com/key", refused},
      {"my-bucket", "https://127.0.0.1/my-bucket/key", refused},
      {"my-bucket", "https://[::1]/my-bucket/key", refused},
      {"my-bucket", s3("s3.s3", "/my-bucket/key"), refused},
      // Ports and schemes.
      {"my-bucket", s3("my-bucket.s3", ":443/key"), allowed},  // the default port is dropped
      {"my-bucket", s3("my-bucket.s3", ":8443/key"), refused},
      {"my-bucket", s3("my-bucket.s3", ":80/key"), refused},
      {"my-bucket", "http://my-bucket.s3" + kDomain + "/key", refused},
      {"my-bucket, any scheme", "http://my-bucket.s3" + kDomain + "/key", refused},  // past the scheme, not the rule
      {"my-bucket, any scheme", "ftp://my-bucket.s3" + kDomain + "/key", refused},
      {"my-bucket", "not a url", refused},
      {"my-bucket", "https://", refused},
      {"my-bucket", "", refused},
      // Credentials: the rule alone does not look at them.
      {"my-bucket", "https://user@my-bucket.s3" + kDomain + "/key", rule_only},
      {"my-bucket", "https://:secret@my-bucket.s3" + kDomain + "/key", rule_only},
      {"my-bucket", "https://user:secret@my-bucket.s3" + kDomain + "/key", rule_only},
      // Path style: a bucket and a key.
      {"my-bucket", s3("s3", "/my-bucket/k"), allowed},
      {"my-bucket", s3("s3", "/my-bucket//"), allowed},  // a key may be a single slash
      {"my-bucket", s3("s3", "/my-bucket/a/b/c.png"), allowed},
      {"my-bucket", s3("s3", "/my-bucket"), refused},
      {"my-bucket", s3("s3", "/my-bucket/"), refused},
      {"my-bucket", s3("s3", "/"), refused},
      {"my-bucket", s3("s3", ""), refused},
      {"my-bucket", s3("s3", "//key"), refused},          // empty bucket
      {"my-bucket", s3("s3", "/My-Bucket/key"), refused},  // the path keeps its case
      // Encoded dots, slashes and backslashes, in either case.
      {"my-bucket", s3("my-bucket.s3", "/a%2eb"), refused},
      {"my-bucket", s3("my-bucket.s3", "/a%2Eb"), refused},
      {"my-bucket", s3("my-bucket.s3", "/a%2fb"), refused},
      {"my-bucket", s3("my-bucket.s3", "/a%2Fb"), refused},
      {"my-bucket", s3("my-bucket.s3", "/a%5cb"), refused},
      {"my-bucket", s3("my-bucket.s3", "/a%5Cb"), refused},
      {"my-bucket", s3("s3", "/my-bucket%2fkey"), refused},
      {"my-bucket", s3("my-bucket.s3", "/a%2"), allowed},
      {"my-bucket", s3("my-bucket.s3", "/a%252e"), allowed},  // an encoded percent sign is not an encoded dot
      // Dot segments, plain or encoded whole, are resolved by the parser first.
      {"my-bucket", s3("s3", "/my-bucket/%2e/key"), allowed},
      {"my-bucket", s3("s3", "/my-bucket/%2E%2e/my-bucket/key"), allowed},
      {"my-bucket", s3("s3", "/other/../my-bucket/key"), allowed},
      {"my-bucket", s3("s3", "/my-bucket/key/.."), refused},  // resolves to "/my-bucket/"
      // In an https URL a backslash reads as a slash.
      {"my-bucket", s3("s3", "\\my-bucket\\key"), allowed},
      {"my-bucket", s3("s3", "/my-bucket\\..\\other\\key"), refused},
      // Regions.
      {"my-bucket", s3("my-bucket.s3.eu-west-1", "/key"), refused},
      {"my-bucket", s3("s3.eu-west-1", "/my-bucket/key"), refused},
      {"my-bucket", s3("s3.not-a-region", "/my-bucket/key"), refused},  // path style, refused on the region
      {"any bucket, any region", s3("b-1.s3.eu-west-1", "/k"), allowed},
      {"any bucket, any region", s3("b-1.s3.us-gov-west-1", "/k"), allowed},
      {"any bucket, any region", s3("b-1.s3", "/k"), allowed},  // no region reads as us-east-1
      {"any bucket, any region", s3("b-1.s3.eu-west", "/k"), refused},
      {"any bucket, any region", s3("b-1.s3.dualstack", "/k"), refused},
      {"any bucket, any region", s3("b-1.s3.EU-west-1", "/k"), allowed},  // lower-cased by the parser
      {"any bucket, eu-west-1", s3("b-1.s3.eu-west-1", "/k"), allowed},
      {"any bucket, eu-west-1", s3("b-1.s3", "/k"), refused},
      {"any bucket, eu-west-1", s3("s3", "/b-1/k"), refused},
      {"any bucket, eu-west-1", s3("s3.eu-west-1", "/b-1/k"), allowed},
      // Two ".s3." split at the last: the bucket keeps the first.
      {"any bucket, any region", s3("a.s3.b.s3.eu-west-1", "/k"), allowed},
      {"my-bucket", s3("a.s3.b.s3.us-east-1", "/k"), refused},
      {"a.s3.b", s3("a.s3.b.s3.eu-west-1", "/k"), allowed},
      // Bucket names.
      {"any bucket, us-east-1", s3("abc.s3", "/k"), allowed},
      {"any bucket, us-east-1", s3("ab.s3", "/k"), refused},
      {"any bucket, us-east-1", s3(name63 + ".s3", "/k"), allowed},
      {"any bucket, us-east-1", s3("s3", "/" + name64 + "/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/" + name63 + "/k"), allowed},
      {"any bucket, us-east-1", s3("s3", "/ab/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/abc/k"), allowed},
      {"any bucket, us-east-1", s3("s3", "/my_bucket/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/-abc/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/abc-/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/.abc/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/10.0.0.1/k"), refused},  // IPv4-shaped
      {"any bucket, us-east-1", s3("s3", "/010.0.0.1/k"), refused},
      {"any bucket, us-east-1", s3("192.168.0.1.s3", "/k"), refused},
      {"any bucket, us-east-1", s3("s3", "/300.1.1.1/k"), allowed},
      {"any bucket, us-east-1", s3("xn--bcher-kva.s3", "/k"), refused},
      {"any bucket, us-east-1", s3("b\xc3\xbc" "cher.s3", "/k"), refused},  // reaches the rule as "xn--bcher-kva"
      {"any bucket, us-east-1", s3("sthree-abc.s3", "/k"), refused},
      // Bucket settings: "*", a named list, unset.
      {"unset", s3("my-bucket.s3", "/k"), refused},
      {"named, no region", s3("my-bucket.s3", "/k"), refused},  // a list needs a region
      {"named, empty region", s3("my-bucket.s3", "/k"), refused},
      {"any bucket, any region", s3("my-bucket.s3.eu-west-1", "/k"), allowed},
      {"any bucket, us-east-1", s3("my-bucket.s3", "/k"), allowed},
      {"any bucket, us-east-1", s3("my-bucket.s3.eu-west-1", "/k"), refused},
      {"list with spaces", s3("my-bucket.s3", "/k"), allowed},
      {"list without it", s3("my-bucket.s3", "/k"), refused},
      {"capital name", s3("my-bucket.s3", "/k"), refused},
      {"longer name", s3("my-bucket.s3", "/k"), refused},
      {"star in a list", s3("my-bucket.s3", "/k"), refused},
      {"my-bucket", s3("other-bucket.s3", "/key"), refused},
  };
  for (const auto& c : cases) {
    const FetchPolicy& policy = policies().at(c.policy);
    auto parsed = url::parse(c.url);
    const bool allowed = parsed && policy.rule.allows(*parsed);
    EXPECT_EQ(allowed, c.verdict != Verdict::refused) << c.policy << ": " << c.url;
    auto validated = object_storage::validate_url(policy, c.url);
    EXPECT_EQ(validated.has_value(), c.verdict == Verdict::allowed) << c.policy << ": " << c.url;
    if (!validated) {
      EXPECT_EQ(validated.error(), object_storage::kUrlNotAllowed) << c.url;
    }
  }
}

TEST(UrlPolicy, AnswersTheParsedForm) {
  auto result = object_storage::validate_url(policies().at("my-bucket"), s3("MY-BUCKET.S3", ":443/a/./b/../key"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->href(), s3("my-bucket.s3", "/a/key"));
}

TEST(UrlPolicy, ShippedPolicy) {
  const FetchPolicy policy = FetchPolicy::s3();
  EXPECT_EQ(policy.max_bytes, 8'388'608u);
  EXPECT_TRUE(policy.https_only);
  const std::string bucket(build_config::kAssetBucket);
  const std::string region(build_config::kAssetRegion);
  EXPECT_TRUE(object_storage::validate_url(policy, s3(bucket + ".s3." + region, "/copies/a.png")));
  EXPECT_TRUE(object_storage::validate_url(policy, s3("s3." + region, "/" + bucket + "/copies/a.png")));
  EXPECT_FALSE(object_storage::validate_url(policy, s3("someone-else.s3." + region, "/a.png")));
  EXPECT_FALSE(object_storage::validate_url(policy, s3(bucket + ".s3.ap-south-1", "/a.png")));
}

TEST(BucketRule, FromSetting) {
  EXPECT_EQ(BucketRule::from_setting("").kind(), BucketRule::Kind::unset);
  EXPECT_EQ(BucketRule::from_setting(" \t ").kind(), BucketRule::Kind::unset);
  EXPECT_EQ(BucketRule::from_setting(" * ").kind(), BucketRule::Kind::any);
  const auto named = BucketRule::from_setting("  a-b , c-d  ");
  EXPECT_EQ(named.kind(), BucketRule::Kind::named);
  EXPECT_EQ(named.text(), "a-b , c-d");
  EXPECT_TRUE(named.accepts("a-b"));
  EXPECT_TRUE(named.accepts("c-d"));
  EXPECT_FALSE(named.accepts("a-b , c-d"));
  EXPECT_EQ(BucketRule::from_setting("*,a").kind(), BucketRule::Kind::named);
}

// ---- helpers ----

TEST(RegionAllowed, Shapes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"us-east-1", true},  {"ap-southeast-2", true}, {"us-gov-west-1", true}, {"eu-central-12", true},
      {"us-1", false},      {"us--1", false},         {"use-1", false},        {"u-east-1", false},
      {"us-east-", false},  {"us-east-1-", false},    {"us-east", false},      {"us", false},
      {"", false},          {"US-east-1", false},     {"us-East-1", false},    {"us-east-1a", false},
      {"us-ea5t-1", false}, {"us-gov--1", false},     {"-us-east-1", false},   {"us-east-x", false},
  };
  for (const auto& [region, shaped] : cases)
    EXPECT_EQ(object_storage::region_allowed(region, std::nullopt), shaped) << region;
}

TEST(RegionAllowed, ConfiguredRegionMustMatchExactly) {
  EXPECT_TRUE(object_storage::region_allowed("us-east-1", std::string_view("us-east-1")));
  EXPECT_FALSE(object_storage::region_allowed("eu-west-1", std::string_view("us-east-1")));
  EXPECT_FALSE(object_storage::region_allowed("us-east-1", std::string_view("")));
  EXPECT_FALSE(object_storage::region_allowed("us-1", std::string_view("us-1")));  // the shape comes first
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
  for (const auto& [name, valid] : cases) EXPECT_EQ(object_storage::is_bucket_name(name), valid) << name;
}

// ---- fetch_to_writer ----

class FetchToWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    store_.emplace(build_config::kAssetServiceDomain);
    store_->route();
  }

  static std::string object_url(std::string_view path) {
    return s3(std::string(build_config::kAssetBucket) + ".s3." + std::string(build_config::kAssetRegion), path);
  }

  std::expected<std::uint64_t, std::string> fetch(const std::string& path, std::optional<std::uint64_t> expected = {},
                                                  FetchPolicy policy = FetchPolicy::s3()) {
    buffer_.clear();
    return object_storage::fetch_to_writer(policy, object_url(path), expected, buffer_);
  }

  static std::string with_length(std::string_view length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::string(length) + "\r\n";
  }
  static constexpr std::string_view kNoLength = "HTTP/1.1 200 OK\r\n";

  ObjectStore& store() { return *store_; }

  std::optional<ObjectStore> store_;
  std::string buffer_;
};

TEST_F(FetchToWriter, SuccessfulBodies) {
  store().answer("/len", {with_length("5"), "hello"});
  store().answer("/nolen", {std::string(kNoLength), "hello"});
  store().answer("/plus", {with_length("+5"), "hello"});
  store().answer("/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n"});
  // The declared length ends the body, even while the server keeps the
  // connection open and sends more.
  store().answer("/kept", {with_length("5"), "hello, and more", 0, true});
  for (const std::string path : {"/len", "/nolen", "/plus", "/chunked", "/kept"}) {
    auto result = fetch(path);
    ASSERT_TRUE(result) << path << ": " << result.error();
    EXPECT_EQ(*result, 5u) << path;
    EXPECT_EQ(buffer_, "hello") << path;
  }
  store().answer("/empty", {"HTTP/1.1 204 No Content\r\n"});
  store().answer("/kept-empty", {with_length("0"), std::string(), 0, true});
  for (const std::string path : {"/empty", "/kept-empty"}) {
    auto result = fetch(path);
    ASSERT_TRUE(result) << path << ": " << result.error();
    EXPECT_EQ(*result, 0u) << path;
  }
  // One GET of the URL as parsed, to the storage host.
  const auto log = store().log();
  ASSERT_EQ(log.requests.size(), 7u);
  EXPECT_EQ(log.requests[0].method, "GET");
  EXPECT_EQ(log.requests[0].target, "/len");
  EXPECT_EQ(log.requests[0].values("host"),
            std::vector<std::string>{std::string(build_config::kAssetBucket) + ".s3." +
                                     std::string(build_config::kAssetRegion) + kDomain});
}

TEST_F(FetchToWriter, StatusesOutsideSuccess) {
  // A redirect is refused with its text whatever it carries; no 3xx is
  // followed, and every other status outside 200 to 299 is named.
  const std::string redirect(object_storage::kRedirect);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: /target\r\nContent-Length: 0\r\n", redirect},
      {"HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 4\r\n", redirect},
      {"HTTP/1.1 304 Not Modified\r\n", redirect},
      {"HTTP/1.1 308 Permanent Redirect\r\nLocation: /target\r\nContent-Length: 99999999\r\n", redirect},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n", "Download failed with HTTP status 404"},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n", "Download failed with HTTP status 503"},
  };
  store().answer("/target", {with_length("2"), "ok"});
  for (const auto& [head, text] : cases) {
    store().answer("/asset", {head, "body"});
    auto result = fetch("/asset");
    ASSERT_FALSE(result) << head;
    EXPECT_EQ(result.error(), text) << head;
    EXPECT_EQ(buffer_, "") << head;
  }
  for (const auto& r : store().log().requests) EXPECT_EQ(r.target, "/asset");
}

TEST_F(FetchToWriter, DeclaredLengthAboveMaximumFailsBeforeAnyBodyByte) {
  store().answer("/big", {with_length("8388609"), std::nullopt, 8'388'609});
  store().answer("/max", {with_length("8388608"), std::nullopt, 8'388'608});
  std::uint64_t handed = 0;
  auto big = object_storage::fetch_to_writer(FetchPolicy::s3(), object_url("/big"), std::nullopt,
                                             [&](std::string_view piece) { handed += piece.size(); });
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), object_storage::kExceedsExpected);
  EXPECT_EQ(handed, 0u);

  auto max = fetch("/max");
  ASSERT_TRUE(max) << max.error();
  EXPECT_EQ(*max, 8'388'608u);
  EXPECT_EQ(buffer_.size(), 8'388'608u);
}

TEST_F(FetchToWriter, UnboundedBodyStopsOneBytePastTheMaximum) {
  // 64 MiB without a declared length: the read stops once max + 1 bytes
  // are counted, and the server does not get to send it all.
  store().answer("/huge", {std::string(kNoLength), std::nullopt, 64ull << 20});
  std::uint64_t written = 0;
  std::size_t largest_piece = 0;
  auto result =
      object_storage::fetch_to_writer(FetchPolicy::s3(), object_url("/huge"), std::nullopt, [&](std::string_view piece) {
    written += piece.size();
    largest_piece = std::max(largest_piece, piece.size());
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), object_storage::kExceedsExpected);
  // At most the maximum was handed over, and the read stopped within one piece of it.
  EXPECT_LE(written, 8'388'608u);
  EXPECT_GT(written, 8'388'608u - object_storage::kReadPieceBytes);
  EXPECT_LE(largest_piece, object_storage::kReadPieceBytes);
  const auto log = store().log();
  ASSERT_EQ(log.requests.size(), 1u);
  EXPECT_FALSE(log.requests[0].complete);
  EXPECT_LT(log.requests[0].sent, 64ull << 20);
}

TEST_F(FetchToWriter, SmallerPolicyMaximum) {
  FetchPolicy ten = FetchPolicy::s3();
  ten.max_bytes = 10;
  store().answer("/eleven", {std::string(kNoLength), "hello world"});
  store().answer("/ten", {std::string(kNoLength), "hello worl"});
  auto eleven = fetch("/eleven", std::nullopt, ten);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), object_storage::kExceedsExpected);
  EXPECT_LE(buffer_.size(), 10u);
  auto exact = fetch("/ten", std::nullopt, ten);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, 10u);
}

TEST_F(FetchToWriter, ShortAndLongBodiesAgainstTheExpectedLength) {
  const std::string b99(99, 'x');
  const std::string b100(100, 'x');
  const std::string b101(101, 'x');
  store().answer("/declared-99", {with_length("99"), b99});
  store().answer("/declared-100", {with_length("100"), b100});
  store().answer("/declared-plus-100", {with_length("+100"), b100});
  store().answer("/declared-101", {with_length("101"), b101});
  store().answer("/plain-99", {std::string(kNoLength), b99});
  store().answer("/plain-100", {std::string(kNoLength), b100});
  store().answer("/plain-101", {std::string(kNoLength), b101});

  const std::string manifest(object_storage::kManifestMismatch);
  const std::string exceeds(object_storage::kExceedsExpected);
  struct Row {
    std::string path;
    std::optional<std::string> error;
    std::size_t buffered;  // at most this many for a body refused part-way
  };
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
    store().answer("/small", {with_length(value), "hello"});
    auto small = fetch("/small", 5);
    ASSERT_TRUE(small) << value << ": " << small.error();
    EXPECT_EQ(buffer_, "hello") << value;
    auto short_of_expected = fetch("/small", 6);
    ASSERT_FALSE(short_of_expected) << value;
    EXPECT_EQ(short_of_expected.error(), object_storage::kManifestMismatch) << value;
    EXPECT_EQ(buffer_, "hello") << value;
  }
  store().answer("/huge", {with_length("abc"), std::nullopt, 10'000'000});
  auto huge = fetch("/huge");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), object_storage::kExceedsExpected);
  EXPECT_LE(buffer_.size(), 8'388'608u);
  EXPECT_GT(buffer_.size(), 8'388'608u - object_storage::kReadPieceBytes);
}

TEST_F(FetchToWriter, TruncatedBodyGivesTheClientsError) {
  store().answer("/short", {with_length("100"), std::string(50, 'x')});
  auto result = fetch("/short");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  for (std::string_view ours :
       {object_storage::kUnreachable, object_storage::kExceedsExpected, object_storage::kManifestMismatch})
    EXPECT_NE(result.error(), ours);
  EXPECT_EQ(buffer_.size(), 50u);  // left for the caller to discard
}

TEST_F(FetchToWriter, UnreachableServer) {
  store().route(tessaron::test_support::closed_port());
  auto result = fetch("/asset");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), object_storage::kUnreachable);
}

TEST_F(FetchToWriter, UntrustedServerIsUnreachable) {
  // Another server, whose certificate the trusted authority did not sign.
  ObjectStore other(build_config::kAssetServiceDomain);
  store().route(other.port());
  other.answer("/asset", {with_length("2"), "ok"});
  auto result = fetch("/asset");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), object_storage::kUnreachable);
  EXPECT_TRUE(other.log().requests.empty());
}

TEST_F(FetchToWriter, RefusedUrlIsNeverRequested) {
  std::string buffer;
  for (const std::string& url : {"https://127.0.0.1/" + std::string(build_config::kAssetBucket) + "/asset",
                                "http://" + std::string(build_config::kAssetBucket) + ".s3" + kDomain + "/asset",
                                s3("someone-else.s3", "/asset")}) {
    auto result = object_storage::fetch_to_writer(FetchPolicy::s3(), url, std::nullopt, buffer);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error(), object_storage::kUrlNotAllowed) << url;
  }
  EXPECT_EQ(store().log().connections, 0);
}

}  // namespace
