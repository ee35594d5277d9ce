// The object-storage client and the upload by ticket against the object-store
// stand-in over HTTPS: what the server receives, how each answer is read, and
// how the local file is read before anything is sent.
#include "tessaron/object-storage/transfer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tessaron/build_config.hpp"
#include "tessaron/object-storage/fetch.hpp"
#include "tessaron/test-support/object_store.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace {
namespace object_storage = tessaron::object_storage;
namespace build_config = tessaron::build_config;
namespace test_support = tessaron::test_support;
namespace fs = std::filesystem;
using test_support::StoreAnswer;
using object_storage::UploadTicket;

using StoragePolicy = object_storage::UploadPolicy<object_storage::HostRule>;

// The policy for the put_file tests; send takes no policy, so its tests may carry headers that are
// not listed here. The number is the largest ticket size accepted, 8 * 1024 * 1024 bytes: a ticket
// of 8388608 goes through below and one of 8388609 is denied.
StoragePolicy command_policy() {
  return StoragePolicy{object_storage::FetchPolicy::s3().rule, {"if-none-match", "content-length"}, 8'388'608, true};
}

// Built from the build's own constants, so the tests follow whatever bucket and region are
// configured. No dot is put between region and service domain; it has to come from the constants.
std::string storage_host() {
  return std::string(build_config::kAssetBucket) + ".s3." + std::string(build_config::kAssetRegion) +
         std::string(build_config::kAssetServiceDomain);
}
// The path has to start with its own slash, since none is inserted after the host.
std::string object_url(std::string_view path) { return "https://" + storage_host() + std::string(path); }

// Binary mode and an explicit length keep NUL bytes and line ends as given. The stream closes on
// return, so the bytes are in the file before put_file opens it.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The answer of a storage server to a PUT that it takes.
StoreAnswer stored() { return {"HTTP/1.1 200 OK\r\nETag: \"1\"\r\nContent-Length: 0\r\n"}; }

// Gives each test a store and a temporary directory of its own, so logged requests and files do
// not carry over from one test to the next.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp and keeps the test body from running, so store() is not
    // reached while the optional is still empty.
    if (!object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    store_.emplace(build_config::kAssetServiceDomain);
    store_->route();
  }

  test_support::ObjectStore& store() { return *store_; }

  test_support::TempDir dir_{"tessaron-uploads"};
  // Optional because the server is to start only after the check for the test hooks in SetUp, not
  // when the fixture is constructed.
  std::optional<test_support::ObjectStore> store_;
};

// ---- the client ----

TEST_F(Transfer, ClientHandsBackRedirectsAndErrorStatuses) {
  store().answer("/moved", {"HTTP/1.1 301 Moved Permanently\r\nLocation: /target\r\nContent-Length: 0\r\n"});
  store().answer("/gone", {"HTTP/1.1 410 Gone\r\nContent-Length: 4\r\n", "gone"});
  std::vector<std::uint16_t> statuses;
  std::string body;
  const auto head = [&](const object_storage::ResponseHead& h) {
    statuses.push_back(h.status);
    return true;
  };
  // Appends instead of assigning, because a body may arrive in several pieces.
  const auto sink = [&](std::string_view piece) {
    body.append(piece);
    return true;
  };
  for (const char* path : {"/moved", "/gone"}) {
    auto client = object_storage::agent();
    ASSERT_TRUE(client);
    // A 301 or a 410 is still a successful result at this level: the status goes to the head
    // callback, and judging it is left to the caller. send is the layer that turns such statuses
    // into errors.
    auto result = client->get(object_url(path), head, sink);
    ASSERT_TRUE(result) << path << ": " << result.error().message;
  }
  EXPECT_EQ(statuses, (std::vector<std::uint16_t>{301, 410}));
  EXPECT_EQ(body, "gone");
  const auto log = store().log();
  ASSERT_EQ(log.requests.size(), 2u);
  EXPECT_EQ(log.requests[0].target, "/moved");
  EXPECT_EQ(log.requests[1].target, "/gone");  // the redirect was not followed
}

// The answer spells the names differently from the lookups and repeats one of them. The first
// X-One wins over the second, and the blanks around its value are trimmed, so "  first " reads as
// "first".
TEST_F(Transfer, ResponseHeadersAreReadWithoutRegardToCase) {
  store().answer("/h", {"HTTP/1.1 200 OK\r\nX-One:  first \r\ncontent-LENGTH: 0\r\nx-one: second\r\n"});
  std::optional<std::string> one;
  std::optional<std::string> length;
  auto result = object_storage::agent()->get(
      object_url("/h"),
      [&](const object_storage::ResponseHead& h) {
        one = h.header("x-one");
        length = h.header("Content-Length");
        return true;
      },
      [](std::string_view) { return true; });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(one, "first");
  EXPECT_EQ(length, "0");
}

TEST_F(Transfer, OnlyTheStandInsAuthorityIsTrusted) {
  // A server whose certificate no trusted authority signed is not talked to.
  test_support::ObjectStore other(build_config::kAssetServiceDomain);
  // From here the client's connections lead to the second store, while the line below names the
  // first store's authority as the one to accept. The two must differ for the handshake to fail.
  other.route();
  ::setenv(test_support::kCaFileVariable, store().ca_file().c_str(), 1);
  auto result = object_storage::agent()->put(object_url("/k"), {}, "bytes");
  ASSERT_FALSE(result);
  // No HTTP answer came, which sets this failure apart from an error status; the request itself
  // was not sent either, as the other store's empty log shows.
  EXPECT_FALSE(result.error().responded);
  EXPECT_TRUE(other.log().requests.empty());
}

TEST(DeclaredLength, UsableValues) {
  // Blanks at the ends, one plus sign and leading zeros are accepted. 18446744073709551615 is the
  // largest 64-bit value; one more gives no length instead of wrapping to 0. Bad input also gives
  // no length, so it cannot be mistaken for a declared length of 0.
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
  for (const auto& [value, length] : cases) EXPECT_EQ(object_storage::declared_length(value), length) << value;
}

// ---- send ----

TEST_F(Transfer, SendPutsTheBytesWithTheTicketsHeaders) {
  store().answer("/copies/item-1/asset-1", stored());
  // The explicit 16 is needed: without it the string would end at the embedded NUL. The literal
  // spells 15 bytes, and its terminating NUL is the sixteenth.
  const std::string bytes("\x89PNG\r\n\x1a\n\0binary", 16);
  // Names in byte-wise order: capitals first. The ticket's content-length
  // gives way to the client's own.
  UploadTicket t{object_url("/copies/item-1/asset-1"), "image/png",
                 {{"If-None-Match", "*"}, {"X-Amz-Meta-B", "2"}, {"a-first", "1"}, {"CONTENT-LENGTH", "999"}},
                 16};
  auto sent = object_storage::send(*tessaron::url::parse(t.url), t, bytes);
  ASSERT_TRUE(sent) << sent.error().message();
  // The result of a successful send is the number of body bytes, which matches the ticket's size
  // here.
  EXPECT_EQ(*sent, 16u);

  const auto log = store().log();
  ASSERT_EQ(log.requests.size(), 1u);
  const auto& r = log.requests[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/copies/item-1/asset-1");
  EXPECT_EQ(r.body, bytes);
  EXPECT_EQ(r.values("host"), std::vector<std::string>{storage_host()});
  // values() gives every value under a name, so comparing with a one-element list also proves that
  // the header went out once. Had the ticket's 999 been sent as well, it would show up here.
  EXPECT_EQ(r.values("content-length"), std::vector<std::string>{"16"});
  EXPECT_EQ(r.values("content-type"), std::vector<std::string>{"image/png"});
  EXPECT_EQ(r.values("if-none-match"), std::vector<std::string>{"*"});
  EXPECT_TRUE(r.values("expect").empty());  // the body follows the head at once
  // The length is known up front, so the body is framed by Content-Length and not sent in chunks.
  EXPECT_TRUE(r.values("transfer-encoding").empty());
  // Content-Type first, then the ticket's headers in the ticket's order.
  std::vector<std::string> ours;
  // The comparison is case-sensitive on purpose: it shows that the names reach the server spelled
  // as in the ticket. Headers the client adds by itself, such as Host, are left out.
  for (const auto& [name, value] : r.headers)
    if (name == "Content-Type" || name == "If-None-Match" || name == "X-Amz-Meta-B" || name == "a-first")
      ours.push_back(name + ": " + value);
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type: image/png", "If-None-Match: *", "X-Amz-Meta-B: 2",
                                            "a-first: 1"}));
}

// An empty body is still a complete PUT: it declares a length of 0 and keeps its Content-Type.
TEST_F(Transfer, SendWithoutTicketHeaders) {
  UploadTicket t{object_url("/k"), "application/octet-stream", {}, 0};
  auto sent = object_storage::send(*tessaron::url::parse(t.url), t, "");
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, 0u);
  const auto log = store().log();
  ASSERT_EQ(log.requests.size(), 1u);
  EXPECT_EQ(log.requests[0].values("content-length"), std::vector<std::string>{"0"});
  EXPECT_EQ(log.requests[0].values("content-type"), std::vector<std::string>{"application/octet-stream"});
  EXPECT_EQ(log.requests[0].body, "");
}

TEST_F(Transfer, AnswersOutsideSuccessAreStatusCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n", "status:412"},
      {"HTTP/1.1 503 Slow Down\r\nContent-Length: 11\r\n", "status:503"},
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: https://elsewhere.example.com/k\r\nContent-Length: 0\r\n",
       "status:301"},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n", "status:403"},
  };
  for (const auto& [head, code] : cases) {
    // The text is 11 bytes long, as the 503 head declares; the other heads declare 0. The error
    // carries only the status, so nothing of this body appears in its code or message.
    store().answer("/k", {head, "SlowDown..."});
    UploadTicket t{object_url("/k"), "text/plain", {{"if-none-match", "*"}}, 5};
    auto sent = object_storage::send(*tessaron::url::parse(t.url), t, "hello");
    ASSERT_FALSE(sent) << head;
    EXPECT_EQ(sent.error().code(), code);
    // Drops the 7 characters of "status:", so "status:412" leaves "412".
    EXPECT_EQ(sent.error().message(), "Upload failed with HTTP status " + code.substr(7));
  }
  // Each went out once: no redirect followed, no retry.
  const auto log = store().log();
  // Four cases and four requests: a retry of the 503 or a followed 301 would raise the count.
  EXPECT_EQ(log.requests.size(), cases.size());
  for (const auto& r : log.requests) EXPECT_EQ(r.target, "/k");
}

TEST_F(Transfer, AnswerBeforeTheBodyIsRead) {
  // A server may answer as soon as it has the head.
  store().answer("/k", {"HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n", std::nullopt, 0, false, false});
  UploadTicket t{object_url("/k"), "text/plain", {}, 1'000'000};
  // The body is large so that the client may still be sending when the answer arrives. It has to
  // report the status it was given, not a broken connection.
  auto sent = object_storage::send(*tessaron::url::parse(t.url), t, std::string(1'000'000, 'b'));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), "status:412");
}

TEST_F(Transfer, UnreachableServerIsNetwork) {
  // Routes the client away from the running store to a port where nothing listens, so the
  // connection itself fails.
  store().route(test_support::closed_port());
  UploadTicket t{object_url("/k"), "text/plain", {}, 5};
  auto sent = object_storage::send(*tessaron::url::parse(t.url), t, "hello");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), "network");
  EXPECT_EQ(sent.error().message(), "Upload failed: could not reach the server");
}

// Here the connection is made but ends before a status line. With no status to report, it gets the
// same code as a server that cannot be reached.
TEST_F(Transfer, ServerClosingWithoutAnAnswerIsNetwork) {
  store().answer("/k", {"", std::string(), 0});  // no status line at all
  UploadTicket t{object_url("/k"), "text/plain", {}, 5};
  auto sent = object_storage::send(*tessaron::url::parse(t.url), t, "hello");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), "network");
}

TEST_F(Transfer, HeaderTheClientWillNotSendIsNetworkAndNothingGoesOut) {
  // In order: a NUL in the content type, a line break in a value, and names with a space, with no
  // characters and with a colon. The length 14 keeps the NUL and what follows it in the string; a
  // plain literal would be cut to "image/png".
  const std::vector<UploadTicket> tickets = {
      {object_url("/k"), std::string("image/png\0evil", 14), {}, 5},
      {object_url("/k"), "image/png", {{"x-a", "1\r\nX-Injected: 1"}}, 5},
      {object_url("/k"), "image/png", {{"Bad Name", "1"}}, 5},
      {object_url("/k"), "image/png", {{"", "1"}}, 5},
      {object_url("/k"), "image/png", {{"x:y", "1"}}, 5},
  };
  for (const auto& t : tickets) {
    auto sent = object_storage::send(*tessaron::url::parse(t.url), t, "hello");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code(), "network");
  }
  // Counts connections, not requests, so it proves that the headers are checked before the client
  // even connects.
  EXPECT_EQ(store().log().connections, 0);
}

// ---- put_file ----

TEST_F(Transfer, PutFileSendsTheWholeFile) {
  store().answer("/copies/item-1/asset-1", stored());
  // Exactly the policy's maximum, so this also checks that the limit is inclusive.
  std::string bytes(8'388'608, '\0');
  // Since 7919 is odd, the low byte runs through all 256 values before it repeats: 0, 239, 222 and
  // so on. Lost or shifted bytes then change the digest, which a file of zeros would not show for
  // a shift.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) & 0xff);
  const auto file = dir_.path() / "asset";
  write_file(file, bytes);
  // The ticket declares its own content-length, and the check below still expects that header
  // once.
  UploadTicket t{object_url("/copies/item-1/asset-1"), "application/octet-stream",
                 {{"content-length", "8388608"}, {"if-none-match", "*"}}, 8'388'608};
  auto sent = object_storage::put_file(command_policy(), t, file);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, 8'388'608u);
  const auto log = store().log();
  ASSERT_EQ(log.requests.size(), 1u);
  EXPECT_EQ(log.requests[0].body_length, 8'388'608u);
  EXPECT_EQ(log.requests[0].values("content-length"), std::vector<std::string>{"8388608"});
  // The stand-in keeps only a digest of a body this large.
  const std::string expected = *test_support::output_of({"sh", "-c", "sha256sum " + file.string()});
  EXPECT_EQ(log.requests[0].body_sha256, expected.substr(0, 64));
}

TEST_F(Transfer, PutFileLimitsAndSources) {
  const auto file = dir_.path() / "asset";
  write_file(file, "0123456789");  // 10 bytes
  fs::create_directory(dir_.path() / "folder");
  fs::create_symlink(file, dir_.path() / "link");
  fs::create_directory(dir_.path() / "real");
  write_file(dir_.path() / "real" / "inside", "0123456789");
  fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "linked-folder");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
  // put_file has to turn it down without waiting, or this test would hang.
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  // A file whose length says less than it holds stands for one that grows
  // after its length was read: the kernel's files give 0 and then content.
  const fs::path growing = fs::path("/proc") / std::to_string(::getpid()) / "status";

  struct Case {
    std::string name;
    fs::path path;
    // The size the ticket allows, not the size of the file.
    std::uint64_t size;
    std::string code;  // empty: uploaded
  };
  // The ticket's size is a ceiling: 11 takes the 10-byte file and 9 does not. A ticket above the
  // policy's maximum is denied however small the file is. Links are refused in the middle of a
  // path as well as at its end, and a missing file gets the same code as one of the wrong kind.
  const std::vector<Case> cases = {
      {"exactly the ticket's size", file, 10, ""},
      {"more room than needed", file, 11, ""},
      {"longer than the ticket allows", file, 9, "too_large"},
      {"ticket above the policy's maximum", file, 8'388'609, "denied"},
      {"a folder", dir_.path() / "folder", 10, "unsupported_source"},
      {"a symbolic link to a file", dir_.path() / "link", 10, "unsupported_source"},
      {"a file under a linked folder", dir_.path() / "linked-folder" / "inside", 10, "unsupported_source"},
      {"a FIFO", dir_.path() / "fifo", 10, "unsupported_source"},
      {"missing", dir_.path() / "none", 10, "unsupported_source"},
      {"a relative path", "asset", 10, "unsupported_source"},
      {"a file that grows while it is read", growing, 10, "too_large"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, so the request and connection counts below belong to
    // this case alone.
    store().reset();
    store().answer("/k", stored());
    UploadTicket t{object_url("/k"), "text/plain", {}, c.size};
    auto sent = object_storage::put_file(command_policy(), t, c.path);
    if (c.code.empty()) {
      ASSERT_TRUE(sent) << c.name << ": " << sent.error().message();
      EXPECT_EQ(*sent, 10u) << c.name;
      const auto log = store().log();
      ASSERT_EQ(log.requests.size(), 1u) << c.name;
      EXPECT_EQ(log.requests[0].body, "0123456789") << c.name;
    } else {
      ASSERT_FALSE(sent) << c.name;
      EXPECT_EQ(sent.error().code(), c.code) << c.name;
      // Every refusal comes before a connection is opened, even for the growing file, so the
      // content is read and measured locally first.
      EXPECT_EQ(store().log().connections, 0) << c.name;
    }
  }
}

TEST(UploadError, CodesAndMessages) {
  // Only the HTTP failure carries a detail, its status, in both code and message. The others are
  // fixed texts, so a source error does not tell which path failed or why.
  const std::vector<std::tuple<object_storage::UploadError, std::string, std::string>> cases = {
      {object_storage::UploadError::refused(), "denied", "Upload refused by policy"},
      {object_storage::UploadError::too_large(), "too_large", "Upload is larger than allowed"},
      {object_storage::UploadError::network(), "network", "Upload failed: could not reach the server"},
      {object_storage::UploadError::http_status(412), "status:412", "Upload failed with HTTP status 412"},
      {object_storage::UploadError::source(), "unsupported_source", "Upload source is unavailable"},
  };
  for (const auto& [error, code, message] : cases) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.message(), message);
  }
}

}  // namespace
