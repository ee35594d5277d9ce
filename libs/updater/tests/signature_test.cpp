// Update signatures: a build signed with a key pair made here verifies, and
// each kind of tampering is refused with its own text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tessaron/text/base64.hpp"
#include "tessaron/updater/signature.hpp"

namespace {

namespace up = tessaron::updater;
using tessaron::text::base64_decode;
using tessaron::text::base64_encode;

// Signs small builds with freshly made keys, then alters the files or the expected version and
// checks that reading, verifying or signing fails with the right text. The fixture holds one key
// pair per test and wraps the calls in signed_file and check. Tampering works on lines: lines_of
// takes a file apart, a test changes one line, and joined puts it back together.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : file) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// Undoes lines_of for a file that ends in a line break, so an unchanged file comes back byte for
// byte.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed generation is not tested for here; the tests need a working libsodium. The public
    // key takes the same path as a configured one, base64 around the whole file.
    pair_ = *up::generate_key_pair();
    key_ = *up::read_public_key(base64_encode(pair_.public_key_file));
  }
  std::string signed_file(std::string_view bytes, std::string_view comment) {
    auto file = up::sign(pair_.secret_key_file, bytes, comment);
    // The streamed error() is evaluated only when the expectation fails, which matters because a
    // successful result has no error to read.
    EXPECT_TRUE(file) << file.error();
    return *file;
  }
  // Runs the reader and the verification as one step, so a case may fail in either and its text is
  // compared the same way.
  std::expected<void, std::string> check(const std::string& file, std::string_view bytes,
                                         std::optional<std::string_view> version) {
    auto signature = up::read_signature(base64_encode(file));
    if (!signature) return std::unexpected(signature.error());
    return up::verify(key_, *signature, bytes, version);
  }

  up::KeyPair pair_;
  up::PublicKey key_;
};

TEST_F(Signatures, SignedBuildVerifiesAndEachTamperingIsRefused) {
  const std::string build = "the new build's bytes";
  const std::string good = signed_file(build, "timestamp:1797500000\tfile:tessaron\tversion:0.0.28");
  ASSERT_TRUE(check(good, build, "0.0.28"));
  // Without an expected version the stated one is not compared.
  EXPECT_TRUE(check(good, build, std::nullopt));

  const auto other_pair = *up::generate_key_pair();
  const std::string by_other_key = *up::sign(other_pair.secret_key_file, build, "version:0.0.28");

  // The other key's signature under our key id: only the cryptography can tell.
  auto forged_id = lines_of(by_other_key);
  {
    auto body = *base64_decode(forged_id[1]);
    auto ours = *base64_decode(lines_of(good)[1]);
    // Bytes 2 to 9 of the body are the key id. With our id in place the comparison of ids passes,
    // and the refusal has to come from the Ed25519 check.
    body.replace(2, 8, ours.substr(2, 8));
    forged_id[1] = base64_encode(body);
  }
  // The trusted comment changed after signing: the file's signature still holds.
  auto new_comment = lines_of(good);
  // The matching case expects 0.0.99 as well, so the version comparison would agree with the
  // forged comment; only the global signature can refuse it.
  new_comment[2] = "trusted comment: timestamp:1797500000\tfile:tessaron\tversion:0.0.99";

  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::optional<std::string_view> version;
    std::string error;
  };
  // Each case is wrong in one respect and names the exact text expected, so a refusal for another
  // reason also fails the test.
  const Case cases[] = {
      {"other bytes", good, build + "!", "0.0.28", std::string(up::kSignatureMismatch)},
      {"other key", by_other_key, build, "0.0.28", std::string(up::kOtherKey)},
      {"other key under our id", joined(forged_id), build, "0.0.28", std::string(up::kSignatureMismatch)},
      {"changed trusted comment", joined(new_comment), build, "0.0.99", std::string(up::kTrustedCommentForged)},
      {"no stated version", signed_file(build, "timestamp:1797500000"), build, "0.0.28",
       std::string(up::kNoSignedVersion)},
      {"stated for an older version", signed_file(build, "version:0.0.26"), build, "0.0.28",
       "The update signature was made for version 0.0.26, not 0.0.28"},
  };
  for (const auto& c : cases) {
    auto verified = check(c.file, c.bytes, c.version);
    // Stops the test if a case verifies, since reading error() from a success is not allowed.
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
  // Without the version rule, a signature that states none is accepted.
  EXPECT_TRUE(check(signed_file(build, "timestamp:1797500000"), build, std::nullopt));
}

TEST_F(Signatures, UnreadableKeysAndSignaturesAreRefused) {
  const std::string good = signed_file("bytes", "version:1.0.0");
  auto lines = lines_of(good);
  auto short_body = lines;
  // Ten bytes, algorithm and key id without a signature, where the reader wants 74.
  short_body[1] = base64_encode("ED" + std::string(8, 'k'));
  auto wrong_algorithm = lines;
  {
    auto body = *base64_decode(lines[1]);
    // The algorithm becomes "XD" at an unchanged length, so the size check passes and the
    // algorithm check must refuse it.
    body[0] = 'X';
    wrong_algorithm[1] = base64_encode(body);
  }
  auto no_trusted = lines;
  // Still four lines, but the third lacks the "trusted comment: " prefix.
  no_trusted[2] = "comment: version:1.0.0";
  for (const auto& text :
       {std::string("not base64!"), base64_encode("one line\n"), base64_encode(joined(short_body)),
        base64_encode(joined(wrong_algorithm)), base64_encode(joined(no_trusted))}) {
    auto read = up::read_signature(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), up::kSignatureUnreadable);
  }

  auto key_lines = lines_of(pair_.public_key_file);
  auto short_key = key_lines;
  // Six bytes with the right algorithm, where a public key has 42.
  short_key[1] = base64_encode("Ed1234");
  // The third text is the key line encoded without its comment line, so it decodes to one line
  // instead of two.
  for (const auto& text : {std::string(), std::string("@@@"), base64_encode(key_lines[1]),
                           base64_encode(joined(short_key))}) {
    auto read = up::read_public_key(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), up::kKeyUnreadable);
  }
}

TEST(SignedVersion, IsTheVersionFieldOfTheTrustedComment) {
  EXPECT_EQ(up::signed_version("timestamp:1 file:a version:0.0.28"), "0.0.28");
  EXPECT_EQ(up::signed_version("version:1.0.0\tfile:b"), "1.0.0");
  // "version:" inside another field does not count; it has to stand at the start of one.
  EXPECT_EQ(up::signed_version("file:version:1.0.0"), std::nullopt);
  // The space ends the field right after the colon, which leaves it without a value, and "1.0.0"
  // becomes a field of its own.
  EXPECT_EQ(up::signed_version("version: 1.0.0"), std::nullopt);
  EXPECT_EQ(up::signed_version(""), std::nullopt);
}

TEST(Signing, RefusesAMultiLineCommentAndABrokenKey) {
  const auto pair = *up::generate_key_pair();
  // The line break is refused before the key is read, so an intact key does not help.
  EXPECT_EQ(up::sign(pair.secret_key_file, "b", "a\nb").error(), "A trusted comment is one line");
  auto lines = lines_of(pair.secret_key_file);
  auto key = *base64_decode(lines[1]);
  // In the decoded file the secret key takes up bytes 62 to 125 and the checksum 126 to 157.
  // Flipping one bit of byte 100 damages the key and leaves the stored checksum as it was.
  key[100] = static_cast<char>(key[100] ^ 1);
  lines[1] = base64_encode(key);
  EXPECT_EQ(up::sign(joined(lines), "b", "version:1.0.0").error(), "The secret key's checksum does not match");
  // The comment line alone, without a key line, already fails the line count.
  EXPECT_EQ(up::sign("untrusted comment: x\n", "b", "c").error(), "The secret key could not be read");
}

}  // namespace
