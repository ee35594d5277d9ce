// Upload tickets against the policy the upload command builds: every check of
// the ticket in one table, and every refused ticket sent to the object-store
// stand-in to show that nothing goes out for it.
#include "tessaron/object-storage/policy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tessaron/build_config.hpp"
#include "tessaron/object-storage/fetch.hpp"
#include "tessaron/test-support/object_store.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/object-storage/transfer.hpp"

namespace {
namespace object_storage = tessaron::object_storage;
namespace build_config = tessaron::build_config;
namespace test_support = tessaron::test_support;
using object_storage::UploadPolicy;
using object_storage::UploadTicket;

using StoragePolicy = UploadPolicy<object_storage::HostRule>;

// The policy of the upload command.
StoragePolicy command_policy() {
  // The maximum is 8,388,608 bytes (8 MiB), and the two size rows in the table sit on either side
  // of it: 8388608 passes and 8388609 is refused. Change them together. The header names are
  // listed in lower case, while the rows with "If-None-Match" and "Content-Length" expect matching
  // to ignore case.
  return StoragePolicy{object_storage::FetchPolicy::s3().rule, {"if-none-match", "content-length"}, 8'388'608, true};
}

// A rule that lets every URL through, for the scheme step of a policy that
// is not HTTPS-only (the storage rule itself never allows "http").
struct AnyUrl {
  // Since this never refuses, the ftp and credentials rows judged with it must be refused by
  // validate_ticket's own checks, not by the rule.
  bool allows(const tessaron::url::Url&) const { return true; }
};
// Fails here at compile time if the UrlRule concept changes, rather than inside the policy
// template.
static_assert(object_storage::UrlRule<AnyUrl>);

std::string storage_host() {
  // No dot is put before the service domain, so the constant has to begin with one.
  return std::string(build_config::kAssetBucket) + ".s3." + std::string(build_config::kAssetRegion) +
         std::string(build_config::kAssetServiceDomain);
}
std::string object_url(std::string_view path = "/copies/item-1/asset-1") {
  // The path is appended as it stands and must start with a slash. Nothing is encoded, so "/a%2Fb"
  // reaches the policy with its escape intact.
  return "https://" + storage_host() + std::string(path);
}

// The base ticket has to pass the storage policy, which the first row proves with an empty edit;
// only then can a refusal be put down to a row's edit. The content-length rows depend on the size
// 100. For example, 18446744073709551716 is 2^64 + 100, which a parser that wrapped at 64 bits
// would read as exactly 100 and let through.
UploadTicket ticket() { return UploadTicket{object_url(), "image/png", {}, 100}; }

struct Row {
  std::string name;
  // Changes only what the row is about; the other fields keep the values of the base ticket.
  std::function<void(UploadTicket&)> edit;
  bool accepted;
  bool any_url_http = false;  // judged by a policy for any URL that is not HTTPS-only
};

using T = UploadTicket;
const std::vector<Row>& rows() {
  // Built on the first call and then shared by both tests. The table is const and the edits work
  // on a ticket passed in, so one test cannot alter the rows for the other.
  static const std::vector<Row> table = {
      // The URL: its form, then the storage rule.
      {"storage URL", [](T&) {}, true},
      {"path-style storage URL",
       [](T& t) { t.url = "https://s3" + std::string(build_config::kAssetServiceDomain) + "/" +
                          std::string(build_config::kAssetBucket) + "/k"; }, true},
      {"default port written out", [](T& t) { t.url = "https://" + storage_host() + ":443/k"; }, true},
      {"other port", [](T& t) { t.url = "https://" + storage_host() + ":8443/k"; }, false},
      {"http", [](T& t) { t.url = "http://" + storage_host() + "/k"; }, false},
      {"user name", [](T& t) { t.url = "https://me@" + storage_host() + "/k"; }, false},
      {"password", [](T& t) { t.url = "https://:pw@" + storage_host() + "/k"; }, false},
      {"not a URL", [](T& t) { t.url = "object key"; }, false},
      {"other bucket", [](T& t) { t.url = "https://someone-else.s3.us-east-1" +
                                          std::string(build_config::kAssetServiceDomain) + "/k"; }, false},
      {"encoded slash", [](T& t) { t.url = object_url("/a%2Fb"); }, false},
      {"other host", [](T& t) { t.url = "https://uploads.example.com/k"; }, false},
      {"http, not HTTPS-only", [](T& t) { t.url = "http://uploads.example.com:8080/k"; }, true, true},
      {"ftp, not HTTPS-only", [](T& t) { t.url = "ftp://uploads.example.com/k"; }, false, true},
      {"credentials, not HTTPS-only", [](T& t) { t.url = "http://me@uploads.example.com/k"; }, false, true},
      // The size the ticket allows.
      {"size at the maximum", [](T& t) { t.size = 8'388'608; }, true},
      {"size above the maximum", [](T& t) { t.size = 8'388'609; }, false},
      {"size 0", [](T& t) { t.size = 0; }, true},
      // The content type.
      {"empty content type", [](T& t) { t.content_type = ""; }, false},
      {"content type with a line feed", [](T& t) { t.content_type = "image/png\nX-Injected: 1"; }, false},
      {"content type with a carriage return", [](T& t) { t.content_type = "image/png\r"; }, false},
      // The headers.
      {"if-none-match *", [](T& t) { t.headers = {{"if-none-match", "*"}}; }, true},
      {"If-None-Match *", [](T& t) { t.headers = {{"If-None-Match", "*"}}; }, true},
      {"if-none-match twice in two letter cases",
       [](T& t) { t.headers = {{"If-None-Match", "*"}, {"if-none-match", "*"}}; }, false},
      {"if-none-match other than *", [](T& t) { t.headers = {{"if-none-match", "\"abc\""}}; }, false},
      {"if-none-match * with a space", [](T& t) { t.headers = {{"if-none-match", " *"}}; }, false},
      {"if-none-match empty", [](T& t) { t.headers = {{"if-none-match", ""}}; }, false},
      {"if-none-match * and a line break", [](T& t) { t.headers = {{"if-none-match", "*\r\n"}}; }, false},
      {"content-length equal to the size", [](T& t) { t.headers = {{"content-length", "100"}}; }, true},
      {"Content-Length equal to the size", [](T& t) { t.headers = {{"Content-Length", "100"}}; }, true},
      {"content-length with leading zeros", [](T& t) { t.headers = {{"content-length", "000100"}}; }, true},
      {"content-length other than the size", [](T& t) { t.headers = {{"content-length", "99"}}; }, false},
      {"content-length with a plus", [](T& t) { t.headers = {{"content-length", "+100"}}; }, false},
      {"content-length empty", [](T& t) { t.headers = {{"content-length", ""}}; }, false},
      {"content-length with a space", [](T& t) { t.headers = {{"content-length", "100 "}}; }, false},
      {"content-length beyond 64 bits", [](T& t) { t.headers = {{"content-length", "18446744073709551716"}}; }, false},
      {"content-length and a line feed", [](T& t) { t.headers = {{"content-length", "100\n"}}; }, false},
      {"content-length twice in two letter cases",
       [](T& t) { t.headers = {{"Content-Length", "100"}, {"content-length", "100"}}; }, false},
      {"both allowed headers",
       [](T& t) { t.headers = {{"If-None-Match", "*"}, {"content-length", "100"}}; }, true},
      {"a header off the list", [](T& t) { t.headers = {{"x-amz-acl", "public-read"}}; }, false},
      {"a header off the list after allowed ones",
       [](T& t) { t.headers = {{"content-length", "100"}, {"if-none-match", "*"}, {"x-amz-acl", "private"}}; }, false},
      {"Content-Type as a ticket header", [](T& t) { t.headers = {{"content-type", "text/plain"}}; }, false},
      {"Host as a ticket header", [](T& t) { t.headers = {{"host", "elsewhere.example.com"}}; }, false},
  };
  return table;
}

TEST(ValidateTicket, EveryCheck) {
  const StoragePolicy storage = command_policy();
  // Same headers and maximum as the storage policy, so only the URL rule and the HTTPS-only flag
  // differ.
  const UploadPolicy<AnyUrl> any_url{{}, {"if-none-match", "content-length"}, 8'388'608, false};
  for (const auto& row : rows()) {
    // A fresh ticket for each row, so edits do not add up.
    UploadTicket t = ticket();
    row.edit(t);
    // The two policies are different types, so the choice is between two calls rather than between
    // two policy objects.
    auto result = row.any_url_http ? object_storage::validate_ticket(any_url, t)
                                   : object_storage::validate_ticket(storage, t);
    EXPECT_EQ(result.has_value(), row.accepted) << row.name;
    if (result) {
      // Both sides are serialized from a parsed URL, so any rewriting by the parser does not count
      // as a difference.
      EXPECT_EQ(result->href(), tessaron::url::parse(t.url)->href()) << row.name;
    } else {
      // Code and message are the same whichever check refused the ticket, so only the row name
      // tells which case failed.
      EXPECT_EQ(result.error().code(), "denied") << row.name;
      EXPECT_EQ(result.error().message(), "Upload refused by policy") << row.name;
    }
  }
}

TEST(ValidateTicket, ContentLengthWithinItsOwnMaximum) {
  // The size is checked against the maximum on its own as well.
  EXPECT_TRUE(object_storage::content_length_is_valid("10", 10, 10));
  // Text and size agree at 11, so only the maximum of 10 can refuse this.
  EXPECT_FALSE(object_storage::content_length_is_valid("11", 11, 10));
}

// Nothing goes out for a refused ticket: the stand-in sees no connection.
TEST(ValidateTicket, RefusedTicketsSendNothing) {
  if (!object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
  test_support::ObjectStore store(build_config::kAssetServiceDomain);
  store.route();
  test_support::TempDir dir("tessaron-uploads");
  const auto file = dir.path() / "asset";
  {
    // A real file is in place so that a missing one cannot be the reason for a failure. It is
    // closed before the loop, which flushes the five bytes to disk.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("small", f);
    std::fclose(f);
  }
  const StoragePolicy storage = command_policy();
  for (const auto& row : rows()) {
    // Accepted rows would go on to send, and the any-URL rows state their result for a different
    // policy: plain http to another host is accepted there but not by the storage policy.
    if (row.accepted || row.any_url_http) continue;
    UploadTicket t = ticket();
    row.edit(t);
    auto result = object_storage::put_file(storage, t, file);
    // Stops the test here, because error() may be read only when the result holds no value.
    ASSERT_FALSE(result) << row.name;
    EXPECT_EQ(result.error().code(), "denied") << row.name;
  }
  // Checked once after the loop, so it covers all the refused rows together and does not say which
  // one connected. Counting connections also catches one opened without a request being sent.
  EXPECT_EQ(store.log().connections, 0);
}

}  // namespace
