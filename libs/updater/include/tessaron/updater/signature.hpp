#pragma once

// Update signatures in the minisign format, checked with Ed25519 through
// libsodium. A public key is the Base64 text of a two-line key file
// ("untrusted comment: ..." and the Base64 of "Ed", the 8-byte key id and
// the 32-byte key); a signature is the Base64 text of a four-line file
// (untrusted comment; the Base64 of the algorithm, the key id and the
// 64-byte signature of the file, "Ed" over its bytes or "ED" over their
// BLAKE2b-512 hash; "trusted comment: ..."; the Base64 of the 64-byte
// signature of the file's signature followed by the trusted comment).
// The trusted comment states the signed version as a "version:<version>"
// field among its white-space-separated fields.
//
// The signing half (key pairs and signatures) serves the developer tool
// that signs a build; its secret keys are unencrypted key files.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::updater {

inline constexpr std::string_view kKeyUnreadable = "The updater's public key could not be read";
inline constexpr std::string_view kSignatureUnreadable = "The update signature could not be read";
inline constexpr std::string_view kOtherKey = "The update was signed with a different key";
inline constexpr std::string_view kSignatureMismatch = "The update signature does not match the download";
inline constexpr std::string_view kTrustedCommentForged = "The update signature's trusted comment is not signed";
inline constexpr std::string_view kNoSignedVersion = "The update signature does not state the version it was signed for";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key from the Base64 text of its key file.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text);
// The signature from the Base64 text of its signature file.
std::expected<Signature, std::string> read_signature(std::string_view base64_text);

// The value of the trusted comment's "version:" field, when there is one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Checks `signature` of `bytes` against `key`: the key ids match, the file's
// signature and the trusted comment's verify, and, when `version` is given,
// the trusted comment states exactly that version. The error says which
// check failed.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view bytes,
                                        std::optional<std::string_view> version);

// The signing half.
struct KeyPair {
  std::string public_key_file;  // the two-line key file
  std::string secret_key_file;  // "untrusted comment: ..." and the Base64 of the unencrypted key
};
std::expected<KeyPair, std::string> generate_key_pair();
// The four-line signature file of `bytes` ("ED", prehashed) with this
// trusted comment.
std::expected<std::string, std::string> sign(std::string_view secret_key_file, std::string_view bytes,
                                             std::string_view trusted_comment);

}  // namespace tessaron::updater
