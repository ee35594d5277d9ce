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
// A download whose bytes come slower than this for the whole period fails
// (a server that sends the head and then stalls, or trickles).
inline constexpr std::uint32_t kSlowestBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kSlowPeriod{60};

inline constexpr std::string_view kRedirectRefused = "the server sent a redirect, and redirects are not followed";
inline constexpr std::string_view kTooLarge = "The update is larger than the updater accepts";
inline constexpr std::string_view kNotDownloaded = "The update has not been downloaded";

struct Settings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // Base64 text of the public key file
  bool require_signed_version = true;
  std::string current_version;
  std::string target;  // the manifest's platform key of this build
  // The origins ("https://host[:port]") a build is fetched from; a manifest
  // naming a build anywhere else is refused.
  std::vector<std::string> download_origins;
  std::uint64_t max_build_bytes = kMaxBuildBytes;
  std::chrono::seconds slow_period = kSlowPeriod;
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

// Whether a build may be fetched from `address`: HTTPS without a user name
// or password, on one of the settings' download origins; the error says
// which rule the address breaks.
std::expected<void, std::string> check_build_address(const Settings& settings, std::string_view address);

// Asks the endpoints in order: the release when the first manifest that
// could be read names a version above the current one and a build address
// that check_build_address takes, none when it names no newer version.
// Every endpoint failing answers the last failure. `cancelled` is asked
// while a manifest is awaited, at least once a second: true ends the check
// at once (the program is ending).
std::expected<std::optional<Release>, std::string> check(const Settings& settings, std::chrono::milliseconds timeout,
                                                         const std::function<bool()>& cancelled = {});

struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  // Asked while the download runs, at least once a second also when no byte
  // arrives: true ends it at once (the program is ending).
  std::function<bool()> cancelled;
};

// The build's bytes, at most settings.max_build_bytes, from an address that
// check_build_address takes: the answer must be a 200 with the whole body (a
// short body, an error status, a redirect, or bytes slower than
// kSlowestBytesPerSecond for settings.slow_period fail); the signature is
// checked before the bytes are handed back.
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

// The file a system package installs as "<prefix>/share/<package>/<this>",
// beside the program's "<prefix>/bin": the package manager updates that
// installation.
inline constexpr std::string_view kPackageManagerMarker = "package-manager";

// Whether the program file is the user's to replace: a regular file that
// this process's user owns, in a folder this process may write, and not the
// program of a system package `package` (its installation holds the marker
// above), which the package manager updates.
bool can_replace(const std::filesystem::path& program, std::string_view package = {});

}  // namespace tessaron::updater
