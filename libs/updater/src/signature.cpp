// Minisign-format keys and signatures over libsodium's Ed25519 and BLAKE2b.
#include "tessaron/updater/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "tessaron/text/base64.hpp"

namespace tessaron::updater {
namespace {

// Reads Ed25519 keys and signatures in minisign's layout, checks a build against them, and makes
// keys and signatures of the same layout. Readers undo two layers of base64: one around the whole
// file, one around its binary lines, whose fixed sizes are checked before a byte is copied out.
// verify takes what read_public_key and read_signature return and checks key id, build signature,
// comment signature and version, in that order. generate_key_pair and sign return plain file text,
// so a caller must base64-encode a public key or signature file before handing it to a reader.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Secret key file: algorithm, KDF (none: two zero bytes), checksum
// algorithm, KDF salt, opslimit and memlimit (unused), key id, secret key,
// BLAKE2b-256 checksum of algorithm, key id and secret key.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;

// The static runs sodium_init once, on first use, and keeps its answer. A result of 1 means the
// library was already set up, so only a negative one counts as failure. verify, generate_key_pair
// and sign ask this before their first libsodium call.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a key or signature file; a last line break is optional and a
// carriage return before a line break is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // an empty text gives no lines, and a blank line in the middle or doubled at the end counts as a
  // line, which makes the callers' exact line counts fail.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode(std::string_view text) { return text::base64_decode(text); }

// Copies exactly N bytes without looking at the length of `bytes`, so callers must have checked
// the decoded size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

std::string_view as_text(const std::uint8_t* bytes, std::size_t n) {
  return {reinterpret_cast<const char*>(bytes), n};
}

// Prints the id from its last byte to its first, as a little-endian number is written: bytes 01 02
// 03 04 05 06 07 08 become "0807060504030201".
std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text) {
  const auto unreadable = [] { return std::unexpected(std::string(kKeyUnreadable)); };
  auto file = decode(base64_text);
  if (!file) return unreadable();
  // The lines are views into `file`, which therefore has to stay alive until the key line is
  // decoded.
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return unreadable();
  auto key = decode(lines[1]);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key. This check is what makes the fixed
  // offsets below valid.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return unreadable();
  PublicKey out;
  copy_into(out.key_id, std::string_view(*key).substr(2, 8));
  copy_into(out.key, std::string_view(*key).substr(10, 32));
  return out;
}

std::expected<Signature, std::string> read_signature(std::string_view base64_text) {
  const auto unreadable = [] { return std::unexpected(std::string(kSignatureUnreadable)); };
  auto file = decode(base64_text);
  if (!file) return unreadable();
  auto lines = lines_of(*file);
  // The four lines are an untrusted comment, the signature body, the trusted comment and the
  // global signature. The untrusted comment is checked for its prefix and then dropped, since no
  // signature covers it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return unreadable();
  auto body = decode(lines[1]);
  auto global = decode(lines[3]);
  // The body's 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature
  // is a bare 64.
  if (!body || body->size() != 74 || !global || global->size() != 64) return unreadable();
  Signature out;
  auto algorithm = body->substr(0, 2);
  // "ED" marks a signature over the BLAKE2b hash of the build and "Ed" one over the build itself.
  // The flag makes verify feed the matching input to the same Ed25519 check.
  if (algorithm == "ED") out.prehashed = true;
  else if (algorithm != "Ed") return unreadable();
  copy_into(out.key_id, std::string_view(*body).substr(2, 8));
  copy_into(out.signature, std::string_view(*body).substr(10, 64));
  // Kept byte for byte without its prefix, because the global signature covers exactly this text.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(out.global_signature, *global);
  return out;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t at = 0;
  // Walks the fields between spaces and tabs and returns the first that starts with "version:" and
  // has something after it. "file:version:1.0.0" does not count, because the prefix has to open
  // the field, and in "version: 1.0.0" the space leaves the field empty.
  while (at < trusted_comment.size()) {
    auto start = trusted_comment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto end = trusted_comment.find_first_of(" \t", start);
    auto field = trusted_comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with(kField) && field.size() > kField.size()) return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return std::nullopt;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view bytes,
                                        std::optional<std::string_view> version) {
  if (!sodium_ready()) return std::unexpected(std::string("The signature check could not start"));
  // Comparing ids first gives a signature by another key its own message. The id proves nothing by
  // itself, as anyone can write it into a file; the checks below decide.
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kOtherKey));
  int checked = 0;
  if (signature.prehashed) {
    // BYTES_MAX is 64, so this is BLAKE2b-512. sign uses the same length, and a different one here
    // would make its signatures fail.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(),
                                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                          key.key.data());
  }
  if (checked != 0) return std::unexpected(std::string(kSignatureMismatch));
  // The global signature covers the 64 signature bytes followed by the trusted comment. That ties
  // the comment to this one signature, so a comment cannot be moved over from another signed
  // build.
  std::string global(as_text(signature.signature.data(), signature.signature.size()));
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string(kTrustedCommentForged));
  // The comment is read only now that its signature has held. The versions are compared as text,
  // so "1.0.0+a" does not match "1.0.0" although the two rank as equal.
  if (version) {
    auto stated = signed_version(signature.trusted_comment);
    if (!stated) return std::unexpected(std::string(kNoSignedVersion));
    if (*stated != *version)
      return std::unexpected(fmt::format("The update signature was made for version {}, not {}", *stated, *version));
  }
  return {};
}

std::expected<KeyPair, std::string> generate_key_pair() {
  if (!sodium_ready()) return std::unexpected(std::string("The key generator could not start"));
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<std::uint8_t, 8> id{};
  crypto_sign_keypair(pk.data(), sk.data());
  // The id is random and not derived from the key; it serves to match a signature to its key.
  randombytes_buf(id.data(), id.size());

  std::string public_key = "Ed";
  public_key += as_text(id.data(), id.size());
  public_key += as_text(pk.data(), pk.size());

  // The parts are appended in the order sign reads them: 2 + 2 + 2 bytes of algorithms, 48 zero
  // bytes, the id at offset 54, the secret key at 62 and the checksum at 126, 158 bytes in all.
  std::string secret = "Ed";
  secret.append(2, '\0');  // no KDF: the key is stored unencrypted
  secret += "B2";
  secret.append(32 + 8 + 8, '\0');  // salt, opslimit and memlimit of the absent KDF
  std::string keynum(as_text(id.data(), id.size()));
  keynum += as_text(sk.data(), sk.size());
  std::array<std::uint8_t, 32> checksum{};
  // The checksum covers algorithm, id and secret key but not the KDF fields. sign recomputes it
  // over the same bytes, so both places must change together.
  std::string summed = "Ed" + keynum;
  crypto_generichash(checksum.data(), checksum.size(), reinterpret_cast<const unsigned char*>(summed.data()),
                     summed.size(), nullptr, 0);
  secret += keynum;
  secret += as_text(checksum.data(), checksum.size());
  sodium_memzero(sk.data(), sk.size());

  KeyPair pair;
  pair.public_key_file =
      fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_hex(id), text::base64_encode(public_key));
  pair.secret_key_file =
      fmt::format("untrusted comment: unencrypted test secret key {}\n{}\n", key_id_hex(id), text::base64_encode(secret));
  // Wiped only after the key file's text has been built from it. The returned pair still holds the
  // secret in base64, and looking after that is up to the caller.
  sodium_memzero(secret.data(), secret.size());
  sodium_memzero(keynum.data(), keynum.size());
  sodium_memzero(summed.data(), summed.size());
  return pair;
}

std::expected<std::string, std::string> sign(std::string_view secret_key_file, std::string_view bytes,
                                             std::string_view trusted_comment) {
  const auto unreadable = [] { return std::unexpected(std::string("The secret key could not be read")); };
  if (!sodium_ready()) return std::unexpected(std::string("The signer could not start"));
  // A line break in the comment would add a line to the file, and read_signature accepts exactly
  // four.
  if (trusted_comment.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(std::string("A trusted comment is one line"));
  auto lines = lines_of(secret_key_file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return unreadable();
  auto key = decode(lines[1]);
  if (!key || key->size() != kSecretKeyBytes || key->substr(0, 2) != "Ed" || key->substr(4, 2) != "B2")
    return unreadable();
  // Tested apart from the other fields so that a well-formed but encrypted key gets a message that
  // says why it cannot be used.
  if (key->substr(2, 2) != std::string(2, '\0'))
    return std::unexpected(std::string("The secret key is encrypted; only unencrypted keys can sign here"));
  // The 72 bytes from offset 54: key id, then secret key. This is a view into `key`, as is `sk`
  // below, so the buffer must not be wiped or changed until both signatures and the body are made.
  const std::string_view keynum = std::string_view(*key).substr(6 + 32 + 8 + 8, 8 + 64);
  std::array<std::uint8_t, 32> checksum{};
  std::string summed = "Ed" + std::string(keynum);
  crypto_generichash(checksum.data(), checksum.size(), reinterpret_cast<const unsigned char*>(summed.data()),
                     summed.size(), nullptr, 0);
  sodium_memzero(summed.data(), summed.size());
  if (std::string_view(*key).substr(kSecretKeyBytes - 32) != as_text(checksum.data(), checksum.size()))
    return std::unexpected(std::string("The secret key's checksum does not match"));
  const auto* sk = reinterpret_cast<const unsigned char*>(keynum.data() + 8);

  // Signs the hash rather than the build, hence the "ED" in the body below.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), sk);
  // The same bytes that verify rebuilds: the signature, then the comment without its prefix.
  std::string global(as_text(signature.data(), signature.size()));
  global += trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
  crypto_sign_detached(global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), sk);
  std::string body = "ED";
  body += keynum.substr(0, 8);
  body += as_text(signature.data(), signature.size());
  sodium_memzero(key->data(), key->size());
  return fmt::format("untrusted comment: signature from the update signing tool\n{}\ntrusted comment: {}\n{}\n",
                     text::base64_encode(body), trusted_comment,
                     text::base64_encode(as_text(global_signature.data(), global_signature.size())));
}

}  // namespace tessaron::updater
