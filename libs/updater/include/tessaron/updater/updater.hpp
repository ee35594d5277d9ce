#pragma once

// The program's self-updater: the update feed on the download host (one JSON
// manifest naming the newest version with, per target, the build's HTTPS
// address and its signature), the check for a newer version, the bounded
// download of the build and its installation: the build's signature is
// checked against the configured public key and the installed program file
// is then replaced atomically, so a failed check leaves it untouched.
//
// The manifest, with these keys (others are ignored):
//   {"version": "0.0.28", "notes": "text" | null, "pub_date": "text" | null,
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// where "signature" is the Base64 text of the build's signature file (see
// signature.hpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::updater {

// The largest manifest and the largest build the updater takes.
inline constexpr std::uint64_t kMaxManifestBytes = 1u << 20;
inline constexpr std::uint64_t kMaxBuildBytes = 512ull << 20;
// A whole download may take this long; a check takes the time it is given.
inline constexpr std::chrono::minutes kDownloadTimeout{30};

inline constexpr std::string_view kRedirectRefused = "the server sent a redirect, and redirects are not followed";
inline constexpr std::string_view kTooLarge = "The update is larger than the updater accepts";
inline constexpr std::string_view kNotDownloaded = "The update has not been downloaded";

struct Settings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // Base64 text of the public key file
  bool require_signed_version = true;
  std::string current_version;
  std::string target;  // the manifest's platform key of this build
  std::uint64_t max_build_bytes = kMaxBuildBytes;
};

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
  std::string manifest;  // the manifest's text as received
};

// The manifest's release for `target`; the error names what is wrong.
std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view target);

// Asks the endpoints in order: the release when the first manifest that
// could be read names a version above the current one, none when it does
// not. Every endpoint failing answers the last failure.
std::expected<std::optional<Release>, std::string> check(const Settings& settings, std::chrono::milliseconds timeout);

struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  // Asked between pieces: true ends the download at once (the program is
  // ending).
  std::function<bool()> cancelled;
};

// The build's bytes, at most settings.max_build_bytes: the answer must be a
// 200 with the whole body (a short body, an error status or a redirect
// fails); the signature is checked before the bytes are handed back.
std::expected<std::string, std::string> download(const Settings& settings, const Release& release,
                                                 const Progress& progress);

// The build's signature against the configured key (and, with
// require_signed_version, the version the signature states).
std::expected<void, std::string> verify_build(const Settings& settings, const Release& release, std::string_view bytes);

// Checks the signature, then replaces `program` with the bytes (a temporary
// file in its folder, flushed and renamed over it, executable as the old
// one). On any failure `program` is as it was.
std::expected<void, std::string> install(const Settings& settings, const Release& release, std::string_view bytes,
                                         const std::filesystem::path& program);

// The manifest key of this build: "linux-" and the processor ("x86_64",
// "aarch64", ...).
std::string default_target();

// The running program's file, read once (call it at start, before any
// update replaces the file).
const std::filesystem::path& running_program();

// Whether the program can replace its own file: a regular file in a folder
// this process may write.
bool can_replace(const std::filesystem::path& program);

}  // namespace tessaron::updater
