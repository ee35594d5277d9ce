// tessaron-update-sign: the developer tool that signs a build for the update
// feed, and makes the (unencrypted, test) key pair it signs with.
//
//   tessaron-update-sign keygen SECRET-KEY-FILE PUBLIC-KEY-FILE
//     writes a new key pair (the secret key readable by its owner only,
//     never over an existing file) and prints the Base64 text of the public
//     key file: the updater's "updaterPubkey" setting.
//   tessaron-update-sign sign SECRET-KEY-FILE BUILD VERSION
//     prints the Base64 text of the build's signature file, whose trusted
//     comment states VERSION: the manifest's "signature" of that build.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"
#include "tessaron/files/links.hpp"
#include "tessaron/text/base64.hpp"
#include "tessaron/updater/signature.hpp"
#include "tessaron/updater/version.hpp"

namespace {

namespace up = tessaron::updater;

int usage() {
  std::fputs(
      "usage: tessaron-update-sign keygen SECRET-KEY-FILE PUBLIC-KEY-FILE\n"
      "       tessaron-update-sign sign SECRET-KEY-FILE BUILD VERSION\n",
      stderr);
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "tessaron-update-sign: %s\n", text.c_str());
  return 1;
}

// Writes a new file (never over one) with that mode.
bool write_new(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  tessaron::files::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  return fd.is_open() && tessaron::files::write_all(fd.get(), text).has_value() && ::fsync(fd.get()) == 0;
}

int keygen(const std::filesystem::path& secret, const std::filesystem::path& pub) {
  auto pair = up::generate_key_pair();
  if (!pair) return fail(pair.error());
  if (!write_new(secret, pair->secret_key_file, 0600)) return fail(fmt::format("could not write {}", secret.string()));
  if (!write_new(pub, pair->public_key_file, 0644)) return fail(fmt::format("could not write {}", pub.string()));
  std::puts(tessaron::text::base64_encode(pair->public_key_file).c_str());
  return 0;
}

int sign(const std::filesystem::path& secret, const std::filesystem::path& build, std::string_view version) {
  if (auto parsed = up::parse_version(version); !parsed) return fail(parsed.error());
  auto key = tessaron::files::read_file(secret);
  if (!key) return fail(fmt::format("could not read {}: {}", secret.string(), key.error().message()));
  auto bytes = tessaron::files::read_file(build);
  if (!bytes) return fail(fmt::format("could not read {}: {}", build.string(), bytes.error().message()));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  auto file = up::sign(*key, *bytes,
                       fmt::format("timestamp:{}\tfile:{}\tversion:{}", now, build.filename().string(), version));
  if (!file) return fail(file.error());
  std::puts(tessaron::text::base64_encode(*file).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
  if (command == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
  return usage();
}
