// The check, download and installation against the update-feed stand-in over
// HTTPS: a newer signed build replaces the program file with its exact
// bytes; every failure leaves the program file as it was, with its error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "tessaron/files/files.hpp"
#include "tessaron/object-storage/transfer.hpp"
#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/update_feed.hpp"
#include "tessaron/text/base64.hpp"
#include "tessaron/updater/signature.hpp"
#include "tessaron/updater/updater.hpp"
#include "tessaron/updater/version.hpp"

namespace {

namespace up = tessaron::updater;
namespace fs = std::filesystem;
using tessaron::test_support::StoreAnswer;
using tessaron::test_support::TempDir;
using tessaron::test_support::UpdateFeed;
using tessaron::text::base64_encode;

// The platform the settings ask for. Manifests list their build under it, except in the one case
// that offers linux-riscv64 and expects the check to find no build.
constexpr std::string_view kTarget = "linux-x86_64";
// What the program file holds before each test. A build used in a test must differ from it, or a
// replacement would not show.
constexpr std::string_view kOldBuild = "#!/bin/sh\necho the installed build\n";

// Gives each test its own folder with one program file, a feed, a new key pair and settings that
// already accept that feed. A test then changes only the setting or the answer it is about, so a
// refusal has one possible cause.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so feed_ stays empty and the test body does not run.
    if (!tessaron::object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    // The two extra names serve BuildsComeOnlyFromTheDownloadHosts: evil.example has to be
    // refused, and mirror.tessaron.test is fetched from once the settings list it.
    feed_.emplace("download.tessaron.test", std::vector<std::string>{"evil.example", "mirror.tessaron.test"});
    keys_ = *up::generate_key_pair();
    program_ = dir_.path() / "tessaron";
    std::ofstream(program_, std::ios::binary) << kOldBuild;
    // This is mode 0755. The installation test looks for the execute bits again on the replaced
    // file.
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    settings_.endpoints = {feed_->endpoint()};
    settings_.download_origins = {feed_->origin()};
    // The setting takes the whole public key file as base64, the same wrapping that signature()
    // puts around a signature.
    settings_.pubkey = base64_encode(keys_.public_key_file);
    // The tests offer 0.0.28 as the newer version; 0.0.27 itself and anything below it must count
    // as no update.
    settings_.current_version = "0.0.27";
    settings_.target = std::string(kTarget);
  }
  // Runs after a skipped SetUp as well, when feed_ is empty, so it must not reach through feed_.
  // The members are destroyed only after it.
  void TearDown() override { tessaron::test_support::ObjectStore::unroute(); }

  // The comment is signed along with the bytes, and it is where the updater reads the version a
  // signature was made for.
  std::string signature(std::string_view bytes, std::string_view comment) {
    return base64_encode(*up::sign(keys_.secret_key_file, bytes, comment));
  }
  // Puts the version into the comment as the last of its tab-separated fields. The updater
  // compares it with the release's version, so a genuine signature made for 0.0.26 does not pass
  // for 0.0.28.
  std::string signature_for(std::string_view bytes, std::string_view version) {
    return signature(bytes, "timestamp:1797500000\tfile:tessaron\tversion:" + std::string(version));
  }
  std::string program_bytes() { return *tessaron::files::read_file(program_); }
  // The request paths the stand-in has seen so far.
  std::vector<std::string> requested(bool settled = true) {
    std::vector<std::string> out;
    for (const auto& request : feed_->store().log(settled).requests) out.push_back(request.target);
    return out;
  }
  // Compares the folder's listing as well as the program's bytes, so a temporary file left beside
  // the program fails the test too. A test that puts a file of its own into the folder therefore
  // cannot use it.
  void expect_untouched(const char* what) {
    EXPECT_EQ(program_bytes(), kOldBuild) << what;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"tessaron"}) << what;
  }

  TempDir dir_{"tessaron-updater"};
  // Optional because SetUp builds it only after the hook check, and because the tests with slow
  // downloads drop the server early through reset().
  std::optional<UpdateFeed> feed_;
  up::KeyPair keys_;
  fs::path program_;
  up::Settings settings_;
};

TEST_F(Updater, NewerSignedBuildIsFoundDownloadedAndInstalledWithItsExactBytes) {
  std::string build = "#!/bin/sh\necho the new build\n";
  // 7 shares no factor with 256, so i * 7 cut to a byte goes through all 256 values before it
  // repeats, zero bytes included. For example, i = 37 gives 259, which is cut to 3.
  for (int i = 0; i < 40'000; ++i) build += static_cast<char>(i * 7);  // several pieces, every byte value
  feed_->publish("0.0.28", kTarget, build, signature_for(build, "0.0.28"), "Faster search.");

  // The result has two layers: the outer one holds a release or an error, the inner one is empty
  // when there is simply no update. Both are checked before the release is read.
  auto found = up::check(settings_, std::chrono::seconds(30));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  const up::Release& release = **found;
  EXPECT_EQ(release.version, "0.0.28");
  EXPECT_EQ(release.notes, "Faster search.");
  EXPECT_EQ(release.url, feed_->build_url("/builds/0.0.28"));

  std::optional<std::uint64_t> total;
  int started = 0;
  std::uint64_t received = 0;
  int chunks = 0;
  // The callbacks are, in order, the start with the declared length, each piece with its own byte
  // count, and the question whether to stop, left empty here. The counts are per piece and not a
  // running total, so the test adds them up.
  auto bytes = up::download(settings_, release,
                            {[&](std::optional<std::uint64_t> length) {
                               ++started;
                               total = length;
                             },
                             [&](std::uint64_t n) {
                               received += n;
                               ++chunks;
                             },
                             {}});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, build);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(total, build.size());
  EXPECT_EQ(received, build.size());
  // More than one call shows that progress is reported while the body is read, not once at the
  // end.
  EXPECT_GT(chunks, 1);
  // The download hands the build back in memory; nothing may appear in the program's folder before
  // install is called.
  expect_untouched("downloading alone");

  ASSERT_TRUE(up::install(settings_, release, *bytes, program_));
  EXPECT_EQ(program_bytes(), build);
  struct stat info {};
  ASSERT_EQ(::stat(program_.c_str(), &info), 0);
  // 0111 is the execute bit of owner, group and others, so all three must be set. Without them the
  // replaced program could not be started.
  EXPECT_EQ(info.st_mode & 0111, 0111) << "still executable";
}

TEST_F(Updater, NoNewerVersionIsNoUpdate) {
  // An older version, the installed one, and a pre-release, which ranks below its release:
  // 0.0.27-rc.1 is below 0.0.27. Each build is properly signed, so only the version can be the
  // reason for no update.
  for (const char* version : {"0.0.26", "0.0.27", "0.0.27-rc.1"}) {
    const std::string build = std::string("build ") + version;
    feed_->publish(version, kTarget, build, signature_for(build, version));
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_TRUE(found) << version << ": " << found.error();
    // No update is a successful answer with nothing in it, not an error.
    EXPECT_FALSE(found->has_value()) << version;
  }
  expect_untouched("older versions");
}

TEST_F(Updater, FailedChecksAnswerTheirError) {
  const std::string build = "new build";
  const std::string sig = signature_for(build, "0.0.28");
  const std::string good = UpdateFeed::manifest("0.0.28", kTarget, feed_->build_url("/b"), sig);
  // The error is only the start of the expected text, because some messages go on with details of
  // the transfer or of the JSON reader that the test leaves open.
  struct Case {
    const char* name;
    StoreAnswer manifest;
    std::string error;
  };
  // Each case spoils one thing. The redirect leads to the same HTTPS host, so it is refused for
  // being a redirect and not for its goal. The truncated answer declares the full length of a good
  // manifest but sends 20 bytes of it.
  const Case cases[] = {
      {"redirect",
       {"HTTP/1.1 302 Found\r\nLocation: https://download.tessaron.test/elsewhere.json\r\nContent-Length: 0\r\n", ""},
       std::string("The update check failed: ") + std::string(up::kRedirectRefused)},
      {"error status", {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n", ""},
       "The update check failed with HTTP status 503"},
      {"truncated manifest",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(good.size()) + "\r\n", good.substr(0, 20)},
       "The update check failed: "},
      {"not JSON", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "hello"}, "The update feed could not be read: "},
      {"no build for the target",
       {"HTTP/1.1 200 OK\r\n", UpdateFeed::manifest("0.0.28", "linux-riscv64", feed_->build_url("/b"), sig)},
       "The update feed has no build for linux-x86_64"},
      {"plain-HTTP build",
       {"HTTP/1.1 200 OK\r\n", UpdateFeed::manifest("0.0.28", kTarget, "http://download.tessaron.test/b", sig)},
       "The update feed could not be read: the build's address http://download.tessaron.test/b is not HTTPS"},
      {"bad version",
       {"HTTP/1.1 200 OK\r\n", UpdateFeed::manifest("latest", kTarget, feed_->build_url("/b"), sig)},
       "The update feed could not be read: \"latest\" is not a semantic version"},
  };
  for (const auto& c : cases) {
    feed_->answer(std::string(UpdateFeed::kManifestPath), c.manifest);
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_FALSE(found) << c.name;
    EXPECT_TRUE(found.error().starts_with(c.error)) << c.name << ": " << found.error();
  }
  expect_untouched("failed checks");
}

TEST_F(Updater, LaterEndpointAnswersWhenAnEarlierOneFails) {
  const std::string build = "new build";
  feed_->publish("0.0.28", kTarget, build, signature_for(build, "0.0.28"));
  // Nothing is published at /missing.json, so the first endpoint fails and the answer has to come
  // from the second. A failure is final only when no endpoint is left.
  settings_.endpoints = {feed_->origin() + "/missing.json", feed_->endpoint()};
  auto found = up::check(settings_, std::chrono::seconds(30));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.0.28");
}

TEST_F(Updater, FailedDownloadsAndSignaturesLeaveTheProgramUntouched) {
  const std::string build = "#!/bin/sh\necho the new build\n";
  struct Case {
    const char* name;
    StoreAnswer answer;
    std::string signature;
    std::string error;
  };
  // Also serves as a mark: a case carrying this signature fails in the transfer, any other fails
  // in the signature check.
  const std::string good_sig = signature_for(build, "0.0.28");
  // In the first three cases the build arrives whole and only the signature is wrong; in the last
  // three the signature is right and the transfer fails. The signature for 0.0.26 covers exactly
  // the bytes sent, so the version in its comment is all that gives it away. The truncated answer
  // declares 100 bytes more than it sends.
  const Case cases[] = {
      {"bad signature",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(build.size()) + "\r\n", build},
       signature_for(build + "tampered", "0.0.28"),
       std::string(up::kSignatureMismatch)},
      {"signed for an older version",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(build.size()) + "\r\n", build},
       signature_for(build, "0.0.26"),
       "The update signature was made for version 0.0.26, not 0.0.28"},
      {"signature without a version",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(build.size()) + "\r\n", build},
       signature(build, "timestamp:1797500000"),
       std::string(up::kNoSignedVersion)},
      {"truncated download",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(build.size() + 100) + "\r\n", build},
       good_sig,
       "The download failed: "},
      {"redirect",
       {"HTTP/1.1 301 Moved Permanently\r\nLocation: https://elsewhere.test/build\r\nContent-Length: 0\r\n", ""},
       good_sig,
       std::string("The download failed: ") + std::string(up::kRedirectRefused)},
      {"missing build", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", ""}, good_sig,
       "The download failed with HTTP status 404"},
  };
  for (const auto& c : cases) {
    feed_->answer("/builds/0.0.28", c.answer);
    feed_->answer_manifest(UpdateFeed::manifest("0.0.28", kTarget, feed_->build_url("/builds/0.0.28"), c.signature));
    auto found = up::check(settings_, std::chrono::seconds(30));
    // The check succeeds even when the signature is wrong, since it does not judge signatures;
    // that is left to download and install.
    ASSERT_TRUE(found && found->has_value()) << c.name;
    auto bytes = up::download(settings_, **found, {});
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_TRUE(bytes.error().starts_with(c.error)) << c.name << ": " << bytes.error();
    expect_untouched(c.name);
    // In the transfer cases the signature fits the build, so install would accept the bytes and
    // replace the program.
    if (c.signature == good_sig) continue;
    // Handed the bytes anyway, the installation refuses them the same way.
    auto installed = up::install(settings_, **found, build, program_);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    expect_untouched(c.name);
  }
}

TEST_F(Updater, DownloadIsBounded) {
  const std::string build(4096, 'b');
  // One byte less than the build, so the test sits right at the edge of the limit.
  settings_.max_build_bytes = 4095;
  // Without a Content-Length there is no figure to refuse beforehand, so the limit must also be
  // applied to the bytes as they are counted. Otherwise a body of undeclared length could grow
  // without bound in memory.
  for (const auto& head : {std::string("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n"),
                           std::string("HTTP/1.1 200 OK\r\n")}) {  // declared, then only seen while reading
    feed_->answer("/builds/0.0.28", {head, build});
    feed_->answer_manifest(
        UpdateFeed::manifest("0.0.28", kTarget, feed_->build_url("/builds/0.0.28"), signature_for(build, "0.0.28")));
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_TRUE(found && found->has_value());
    auto bytes = up::download(settings_, **found, {});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), up::kTooLarge);
  }
  expect_untouched("too large");
}

TEST_F(Updater, DownloadStopsWhenTheProgramEnds) {
  const std::string build(100'000, 'b');
  feed_->publish("0.0.28", kTarget, build, signature_for(build, "0.0.28"));
  auto found = up::check(settings_, std::chrono::seconds(30));
  ASSERT_TRUE(found && found->has_value());
  std::uint64_t received = 0;
  // The answer to the stop question turns true once the first piece is counted, so the download
  // has begun and must end short of the 100,000 bytes. The start callback is null, which download
  // has to accept.
  auto bytes = up::download(settings_, **found, {nullptr, [&](std::uint64_t n) { received += n; },
                                                 [&] { return received > 0; }});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "The download was stopped");
  EXPECT_LT(received, build.size());
}

TEST_F(Updater, BuildsComeOnlyFromTheDownloadHosts) {
  const std::string build = "new build";
  const std::string sig = signature_for(build, "0.0.28");
  struct Case {
    const char* name;
    std::string url;
    std::string error;
  };
  // A host is compared together with its port, so the download host on port 8443 is as foreign as
  // evil.example. The credentials are refused although the host itself is listed.
  const Case cases[] = {
      {"another host", "https://evil.example/builds/99",
       "The update feed could not be read: the build's address is on https://evil.example, which is not a download "
       "host"},
      {"the download host on another port", "https://download.tessaron.test:8443/builds/99",
       "The update feed could not be read: the build's address is on https://download.tessaron.test:8443, which is "
       "not a download host"},
      {"a user name and password", "https://u:p@download.tessaron.test/builds/99",
       "The update feed could not be read: the build's address names a user name or password, which the updater does "
       "not send"},
      {"a user name alone", "https://u@download.tessaron.test/builds/99",
       "The update feed could not be read: the build's address names a user name or password, which the updater does "
       "not send"},
  };
  for (const auto& c : cases) {
    // Clears the request log, so that the list compared at the end of the round belongs to this
    // case alone.
    feed_->store().reset();
    // The build is really there under this path, so a refusal cannot be mistaken for a missing
    // file.
    feed_->answer_ok("/builds/99", build);
    feed_->answer_manifest(UpdateFeed::manifest("0.0.28", kTarget, c.url, sig));
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error(), c.error) << c.name;
    // Handed such a release anyway, the download refuses it before any request.
    up::Release release{"0.0.28", std::nullopt, std::nullopt, c.url, sig, ""};
    auto bytes = up::download(settings_, release, {});
    ASSERT_FALSE(bytes) << c.name;
    // Both messages share the reason after the first colon and space: find(": ") stops behind
    // "could not be read", and + 2 skips these two characters, leaving "the build's address ...".
    EXPECT_EQ(bytes.error(), "The download was refused: " + c.error.substr(c.error.find(": ") + 2)) << c.name;
    // The single request is the manifest's, made by check. Neither check nor download has
    // contacted the build's address.
    EXPECT_EQ(requested(), std::vector<std::string>{std::string(UpdateFeed::kManifestPath)}) << c.name;
  }

  // A host the configuration lists besides the download host is fetched from.
  feed_->store().reset();
  // Added to the list beside the first origin, not in its place.
  settings_.download_origins.push_back("https://mirror.tessaron.test");
  feed_->answer_ok("/builds/99", build);
  feed_->answer_manifest(UpdateFeed::manifest("0.0.28", kTarget, "https://mirror.tessaron.test/builds/99", sig));
  auto found = up::check(settings_, std::chrono::seconds(30));
  // error() may be read only when there is no value, so the message has to choose between the two
  // ways of failing.
  ASSERT_TRUE(found && found->has_value()) << (found ? "no update" : found.error());
  auto bytes = up::download(settings_, **found, {});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, build);
}

TEST_F(Updater, ALongTextFromTheFeedIsNotRepeatedWhole) {
  const std::string sig = signature_for("b", "0.0.28");
  // A million digits without a dot, which cannot be a semantic version.
  const std::string digits(1'000'000, '1');
  // Refused for its http scheme, whatever the length; the long path only makes the text to be
  // repeated large.
  const std::string address = "http://download.tessaron.test/" + std::string(1'000'000, 'p');
  struct Case {
    const char* name;
    std::string manifest;
    std::string start;
  };
  // The expected text keeps the first kEchoedBytes bytes of the feed's text, puts an ellipsis
  // (U+2026) after them and then finishes the sentence.
  const Case cases[] = {
      {"version", UpdateFeed::manifest(digits, kTarget, feed_->build_url("/b"), sig),
       "The update feed could not be read: \"" + std::string(up::kEchoedBytes, '1') + "\u2026\" is not a semantic version"},
      {"address", UpdateFeed::manifest("0.0.28", kTarget, address, sig),
       "The update feed could not be read: the build's address " + address.substr(0, up::kEchoedBytes) +
           "\u2026 is not HTTPS"},
  };
  for (const auto& c : cases) {
    feed_->answer_manifest(c.manifest);
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_FALSE(found) << c.name;
    // Compared whole despite the field's name, so a message that carried the rest of the million
    // characters would fail.
    EXPECT_EQ(found.error(), c.start) << c.name;
  }
}

TEST_F(Updater, AStalledOrTricklingDownloadEndsAtOnceWhenTheProgramEnds) {
  const std::string build(4096, 'b');
  struct Case {
    const char* name;
    tessaron::test_support::StoreAnswer answer;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n";
  // The first answer sends nothing after the head. The second would take 4096 seconds, over an
  // hour, so neither can finish by itself while the test waits.
  const Case cases[] = {
      {"stalled after the head", {.head = head, .body = build, .stall = true}},
      {"a byte a second", {.head = head, .body = build, .pace_seconds = 1.0}},
  };
  for (const auto& c : cases) {
    feed_->store().reset();
    feed_->answer("/builds/0.0.28", c.answer);
    feed_->answer_manifest(
        UpdateFeed::manifest("0.0.28", kTarget, feed_->build_url("/builds/0.0.28"), signature_for(build, "0.0.28")));
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_TRUE(found && found->has_value()) << c.name;
    // Both flags are written in one thread and read in the other, hence atomic.
    std::atomic<bool> ending{false};
    std::atomic<bool> started{false};
    // The async policy forces a thread of its own. A deferred task would not run until get(), so
    // started would never be set.
    auto download = std::async(std::launch::async, [&] {
      return up::download(settings_, **found,
                          {[&](std::optional<std::uint64_t>) { started = true; }, nullptr, [&] { return ending.load(); }});
    });
    // The start callback comes with the length from the head, so waiting for it makes sure that
    // the stop falls into the body and not before the connection.
    ASSERT_TRUE(tessaron::test_support::within(std::chrono::seconds(30), [&] { return started.load(); })) << c.name;
    ending = true;
    const auto asked = std::chrono::steady_clock::now();
    // Waits with a limit because get() would block for as long as the download hangs.
    const bool ended = download.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) feed_.reset();  // the server goes, so that the download ends and the test with it
    // Has to be an ASSERT: feed_ may be empty by now, and the next round of the loop would use it.
    ASSERT_TRUE(ended) << c.name << ": the download held on";
    // In the stalled case no byte comes after the head, so the stop question must be asked without
    // waiting for data.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << c.name;
    auto bytes = download.get();
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), "The download was stopped") << c.name;
  }
  expect_untouched("stopped downloads");
}

TEST_F(Updater, AStalledOrTricklingDownloadFailsOnItsOwn) {
  const std::string build(4096, 'b');
  // Shortened so that both downloads give up by themselves well within the 60 seconds allowed
  // below.
  settings_.slow_period = std::chrono::seconds(2);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n";
  // The second answer sends a byte every half second, so it is never silent for the whole slow
  // period of 2 seconds. Watching for silence alone would let it run for 2048 seconds; the rate
  // has to count.
  for (const auto& answer : {tessaron::test_support::StoreAnswer{.head = head, .body = build, .stall = true},
                             tessaron::test_support::StoreAnswer{.head = head, .body = build, .pace_seconds = 0.5}}) {
    feed_->answer("/builds/0.0.28", answer);
    feed_->answer_manifest(
        UpdateFeed::manifest("0.0.28", kTarget, feed_->build_url("/builds/0.0.28"), signature_for(build, "0.0.28")));
    auto found = up::check(settings_, std::chrono::seconds(30));
    ASSERT_TRUE(found && found->has_value());
    // No stop question is passed, so the download can end early only through its own limit.
    auto download = std::async(std::launch::async, [&] { return up::download(settings_, **found, {}); });
    const bool ended = download.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) feed_.reset();
    ASSERT_TRUE(ended) << "the download held on";
    auto bytes = download.get();
    ASSERT_FALSE(bytes);
    // A failure, and not "The download was stopped", which is kept for an end the caller asked
    // for.
    EXPECT_TRUE(bytes.error().starts_with("The download failed: ")) << bytes.error();
  }
  expect_untouched("slow downloads");
}

TEST_F(Updater, InstallRefusesWhatItCannotReplace) {
  const std::string build = "new build";
  feed_->publish("0.0.28", kTarget, build, signature_for(build, "0.0.28"));
  auto found = up::check(settings_, std::chrono::seconds(30));
  ASSERT_TRUE(found && found->has_value());
  auto link = dir_.path() / "link";
  fs::create_symlink(program_, link);
  // Build and signature are good, and the link leads to a file that may be replaced, so the link
  // itself is the only reason to refuse.
  auto installed = up::install(settings_, **found, build, link);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "The program file " + link.string() + " cannot be replaced");
  // expect_untouched would fail here because the link is in the folder too.
  EXPECT_EQ(program_bytes(), kOldBuild);
  // The path is judged as given, without following the link: the link is refused while its target
  // is accepted. A folder is refused as well.
  EXPECT_FALSE(up::can_replace(link));
  EXPECT_TRUE(up::can_replace(program_));
  EXPECT_FALSE(up::can_replace(dir_.path()));
}

// The program of an installed system package is the package manager's to
// replace, and so is a file another user owns; a user's own file in a folder
// the user may write is the user's.
TEST(CanReplace, OnlyTheUsersOwnFileOutsideAPackage) {
  TempDir dir{"tessaron-can-replace"};
  struct Case {
    const char* what;
    fs::path program;             // below the folder
    std::optional<fs::path> marker;  // written below the folder, or none
    bool replaceable;
  };
  // For a program at b/bin/tessaron the marker is b/share/tessaron/package-manager: up from bin,
  // then share and the package's name. Each case has a prefix of its own, so one marker cannot
  // affect another case.
  const Case cases[] = {
      {"a program in a prefix without the marker", "a/bin/tessaron", std::nullopt, true},
      {"the program of a package", "b/bin/tessaron", "b/share/tessaron/package-manager", false},
      {"another package's marker", "c/bin/tessaron", "c/share/tessaron-tools/package-manager", true},
      {"a marker beside a program outside a bin folder", "d/build/tessaron", "d/share/tessaron/package-manager", true},
  };
  for (const auto& c : cases) {
    const auto program = dir.path() / c.program;
    // Opening a file for writing does not create its folders, so they have to exist first.
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "build";
    if (c.marker) {
      fs::create_directories((dir.path() / *c.marker).parent_path());
      std::ofstream(dir.path() / *c.marker) << "updated by the package manager\n";
    }
    EXPECT_EQ(up::can_replace(program, "tessaron"), c.replaceable) << c.what;
    // Without a package name only the file itself counts.
    EXPECT_TRUE(up::can_replace(program)) << c.what;
  }
  // A file of another user.
  if (::geteuid() == 0) {
    // Giving a file away takes root's rights, so this part runs only as root. The same path was
    // replaceable in the first case, so the new owner alone changes the answer. Root could write
    // the file anyway, so ownership is what counts here, not write access.
    const auto program = dir.path() / "a/bin/tessaron";
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(up::can_replace(program));
  }
}

}  // namespace
