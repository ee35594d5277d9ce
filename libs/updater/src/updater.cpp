// The update feed, the check, the bounded download and the atomic
// installation of a signed build.
#include "tessaron/updater/updater.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "tessaron/files/files.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/object-storage/transfer.hpp"
#include "tessaron/text/debug_quoted.hpp"
#include "tessaron/updater/signature.hpp"
#include "tessaron/updater/version.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::updater {
namespace {

namespace os = tessaron::object_storage;
namespace sfs = std::filesystem;

// Finds, fetches and installs a signed build, reporting failures as text for the user. check asks
// the endpoints in turn, reads the feed with read_manifest and returns a release if it is newer
// than the running version. download fetches that release through the same bounded_get and returns
// the bytes once verify_build accepts them; install verifies them again and then replaces the
// program file atomically. A build's address has to pass check_build_address both when it is
// offered and when it is fetched. running_program and can_replace tell which file is running and
// whether this user may replace it.
template <class T>
std::unexpected<std::string> manifest_error(const std::string& why) {
  return std::unexpected(fmt::format("The update feed could not be read: {}", why));
}

// An address worth fetching: HTTPS, and no user name or password, which the
// client would send to the server. `what` names the address in the error,
// which never repeats credentials and cuts a long address short.
std::expected<url::Url, std::string> https_address(std::string_view text, std::string_view what) {
  auto parsed = url::parse(text);
  if (parsed && parsed->scheme() == "https" && !(parsed->username().empty() && parsed->password().empty()))
    return std::unexpected(fmt::format("{} names a user name or password, which the updater does not send", what));
  if (!parsed || parsed->scheme() != "https")
    return std::unexpected(fmt::format("{} {} is not HTTPS", what, text::excerpt(text, kEchoedBytes)));
  return std::move(*parsed);
}

// How one GET is held to account besides its byte limit.
struct Guards {
  // Null when the caller wants no reports, as in check.
  const Progress* progress = nullptr;
  // Borrowed, so the function must outlive the request. Both the pointer and the function behind
  // it may be empty, and both are tested before a call.
  const std::function<bool()>* cancelled = nullptr;
  // Without a value no minimum speed is asked for, and the timeout alone bounds a slow server.
  std::optional<std::chrono::seconds> slow_period;
};

// One GET of at most `limit` bytes: the body of a 200 answer (with, for
// `started`, its declared length), or the failure worded for `what`.
std::expected<std::string, std::string> bounded_get(std::string_view address, std::uint64_t limit,
                                                    std::chrono::milliseconds timeout, std::string_view what,
                                                    const Guards& guards) {
  const Progress* progress = guards.progress;
  auto client = os::agent(timeout);
  if (!client) return std::unexpected(fmt::format("{} failed: could not set up a secure connection", what));
  if (guards.cancelled && *guards.cancelled) client->stop_when(*guards.cancelled);
  if (guards.slow_period) client->require_speed(kSlowestBytesPerSecond, *guards.slow_period);
  std::string body;
  // Set by the callbacks just before they return false to end the transfer; it holds the reason in
  // the user's words.
  std::optional<std::string> failure;
  const auto on_head = [&](const os::ResponseHead& head) {
    // A redirect is an error and is not followed: the address was checked before the request, and
    // the place it points to was not.
    if (head.status >= 300 && head.status <= 399) {
      failure = fmt::format("{} failed: {}", what, kRedirectRefused);
      return false;
    }
    if (head.status != 200) {
      failure = fmt::format("{} failed with HTTP status {}", what, head.status);
      return false;
    }
    const auto value = head.header("content-length");
    // Refuses an oversized answer before its body arrives. A missing or unusable length passes as
    // "not declared", and the count in on_body then enforces the limit.
    const auto declared = value ? os::declared_length(*value) : std::nullopt;
    if (declared && *declared > limit) {
      failure = std::string(kTooLarge);
      return false;
    }
    if (progress && progress->started) progress->started(declared);
    return true;
  };
  const auto on_body = [&](std::string_view data) {
    // Asked again for every piece of the body, so a cancel during a long download ends it with the
    // "was stopped" text.
    if (guards.cancelled && *guards.cancelled && (*guards.cancelled)()) {
      failure = fmt::format("{} was stopped", what);
      return false;
    }
    // The body never grows past `limit`, so the subtraction cannot wrap, whereas adding the sizes
    // could. With a limit of 10 and 8 bytes held, a piece of 2 is taken and a piece of 3 is
    // refused.
    if (data.size() > limit - body.size()) {
      failure = std::string(kTooLarge);
      return false;
    }
    body.append(data);
    if (progress && progress->chunk) progress->chunk(data.size());
    return true;
  };
  auto outcome = client->get(address, on_head, on_body);
  // Looked at before the outcome, because a callback that returned false knows the cause better
  // than the transfer's own ending does.
  if (failure) return std::unexpected(std::move(*failure));
  if (!outcome) return std::unexpected(fmt::format("{} failed: {}", what, outcome.error().message));
  if (*outcome == os::TransferEnding::stopped) return std::unexpected(fmt::format("{} was stopped", what));
  return body;
}

}  // namespace

std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view target) {
  auto root = json::parse_strict(text);
  if (!root) return manifest_error<Release>(root.error());
  if (!root->is_object()) return manifest_error<Release>(json::invalid_type(*root, "an object").error());
  Release release;
  auto version = json::member(*root, "version").required_string();
  if (!version) return manifest_error<Release>(version.error());
  // Parsed here just to reject a bad version; the text itself is kept. check relies on this when
  // it parses the version again without testing the result.
  if (auto parsed = parse_version(*version); !parsed) return manifest_error<Release>(parsed.error());
  release.version = std::move(*version);
  auto notes = json::member(*root, "notes").optional_string();
  if (!notes) return manifest_error<Release>(notes.error());
  release.notes = std::move(*notes);
  auto date = json::member(*root, "pub_date").optional_string();
  if (!date) return manifest_error<Release>(date.error());
  release.date = std::move(*date);
  auto platforms = json::member(*root, "platforms").required();
  if (!platforms) return manifest_error<Release>(platforms.error());
  if (!(*platforms)->is_object())
    return manifest_error<Release>(json::invalid_type_for("platforms", **platforms, "an object").error());
  // Only the entry for this target is examined, so a malformed entry for another platform does not
  // spoil the feed. A missing one gets its own message, since the feed itself was readable.
  const json::Value* build = json::find(**platforms, target);
  if (build == nullptr) return std::unexpected(fmt::format("The update feed has no build for {}", target));
  if (!build->is_object()) return manifest_error<Release>(json::invalid_type_for(target, *build, "an object").error());
  auto address = json::member(*build, "url").required_string();
  if (!address) return manifest_error<Release>(address.error());
  auto signature = json::member(*build, "signature").required_string();
  if (!signature) return manifest_error<Release>(signature.error());
  release.url = std::move(*address);
  release.signature = std::move(*signature);
  // The feed's text is kept whole beside the fields read from it.
  release.manifest = std::string(text);
  return release;
}

std::expected<void, std::string> check_build_address(const Settings& settings, std::string_view address) {
  auto parsed = https_address(address, "the build's address");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Origins are compared, not whole addresses, so any path on a configured host passes while
  // another port does not.
  const std::string origin = parsed->origin();
  for (const auto& allowed : settings.download_origins) {
    auto configured = url::parse(allowed);
    // A configured origin that does not parse matches nothing. With an empty list each address is
    // refused.
    if (configured && configured->origin() == origin) return {};
  }
  return std::unexpected(
      fmt::format("the build's address is on {}, which is not a download host", text::excerpt(origin, kEchoedBytes)));
}

// There are three results: a release to offer, an empty optional when the feed holds nothing
// newer, and an error when no endpoint gave a usable answer.
std::expected<std::optional<Release>, std::string> check(const Settings& settings, std::chrono::milliseconds timeout,
                                                         const std::function<bool()>& cancelled) {
  auto current = parse_version(settings.current_version);
  if (!current) return std::unexpected(current.error());
  // This text remains if the list of endpoints is empty. Otherwise each failing endpoint
  // overwrites it, and the last failure is the one reported.
  std::string failure = "No update endpoint is configured";
  for (const auto& endpoint : settings.endpoints) {
    if (auto usable = https_address(endpoint, "The update endpoint"); !usable) {
      failure = std::move(usable.error());
      continue;
    }
    Guards guards;
    guards.cancelled = &cancelled;
    auto text = bounded_get(endpoint, kMaxManifestBytes, timeout, "The update check", guards);
    if (!text) {
      failure = std::move(text.error());
      continue;
    }
    auto release = read_manifest(*text, settings.target);
    if (!release) {
      failure = std::move(release.error());
      continue;
    }
    // An equal version is not an update, nor is a pre-release of the running one: at 1.2.0, a feed
    // with 1.2.0-rc.1 gives an empty result. This ends the search, and later endpoints are not
    // asked.
    if (*parse_version(release->version) <= *current) return std::optional<Release>();
    // Offered, the build must come from where builds are fetched.
    if (auto allowed = check_build_address(settings, release->url); !allowed) {
      failure = manifest_error<Release>(allowed.error()).error();
      continue;
    }
    return std::optional<Release>(std::move(*release));
  }
  return std::unexpected(std::move(failure));
}

std::expected<std::string, std::string> download(const Settings& settings, const Release& release,
                                                 const Progress& progress) {
  // The release comes in as an argument and may not have passed through check, so its address is
  // tested again before a request is made.
  if (auto allowed = check_build_address(settings, release.url); !allowed)
    return std::unexpected(fmt::format("The download was refused: {}", allowed.error()));
  auto bytes = bounded_get(release.url, settings.max_build_bytes, kDownloadTimeout, "The download",
                           {.progress = &progress, .cancelled = &progress.cancelled, .slow_period = settings.slow_period});
  if (!bytes) return bytes;
  // The bytes leave this function only after their signature has held; until then they exist only
  // in memory.
  if (auto verified = verify_build(settings, release, *bytes); !verified) return std::unexpected(verified.error());
  return bytes;
}

std::expected<void, std::string> verify_build(const Settings& settings, const Release& release, std::string_view bytes) {
  auto key = read_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = read_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  std::optional<std::string_view> version;
  // With a version given, verify also demands that the signed comment states it. A feed that
  // offers an old, properly signed 0.0.26 as 0.0.28 is refused this way. The view points into
  // `release`, which outlives the call.
  if (settings.require_signed_version) version = release.version;
  return verify(*key, *signature, bytes, version);
}

std::expected<void, std::string> install(const Settings& settings, const Release& release, std::string_view bytes,
                                         const std::filesystem::path& program) {
  // The bytes may have been held or stored since the download, so they are checked again right
  // before they become the program.
  if (auto verified = verify_build(settings, release, bytes); !verified) return verified;
  std::error_code error;
  // Looks at the path itself without following a link, so a symbolic link is refused here as not
  // being a regular file.
  auto status = sfs::symlink_status(program, error);
  if (error || !sfs::is_regular_file(status))
    return std::unexpected(fmt::format("The program file {} cannot be replaced", program.string()));
  // Carries over the read, write and execute bits and drops set-user-ID, set-group-ID and sticky:
  // 04755 becomes 0755.
  auto mode = status.permissions() & (sfs::perms::owner_all | sfs::perms::group_all | sfs::perms::others_all);
  if (auto written = files::write_atomically(program, bytes, mode); !written)
    return std::unexpected(fmt::format("The program file {} could not be replaced: {}", program.string(),
                                       written.error().code.message()));
  return {};
}

std::string default_target() {
  struct utsname name {};
  // The machine name comes from the kernel, giving for instance "linux-x86_64". It has to match a
  // key under "platforms" in the feed; if uname fails, "linux-unknown" is looked up instead.
  std::string machine = ::uname(&name) == 0 ? name.machine : "unknown";
  return "linux-" + machine;
}

const std::filesystem::path& running_program() {
  // Read once and kept. After the file has been replaced, Linux reports this link with "
  // (deleted)" appended, so the first call must come before an installation. A failed read leaves
  // an empty path, which can_replace turns down.
  static const sfs::path program = [] {
    std::error_code error;
    auto path = sfs::read_symlink("/proc/self/exe", error);
    return error ? sfs::path() : path;
  }();
  return program;
}

bool can_replace(const std::filesystem::path& program, std::string_view package) {
  if (program.empty()) return false;
  std::error_code error;
  if (!sfs::is_regular_file(sfs::symlink_status(program, error)) || error) return false;
  struct stat file {};
  // The file must belong to the effective user.
  if (::lstat(program.c_str(), &file) != 0 || file.st_uid != ::geteuid()) return false;
  // An atomic replacement puts a new file in the directory and renames it, so write and search
  // permission on the directory matter, not write permission on the program.
  if (::access(program.parent_path().c_str(), W_OK | X_OK) != 0) return false;
  // The marker is looked for only in a "bin" layout: for /usr/bin/app it lies under
  // /usr/share/<package>/. If it is there, the package manager owns the program and the answer is
  // no. The link itself is examined, so a dangling one counts as present.
  if (package.empty() || program.parent_path().filename() != "bin") return true;
  const auto marker = program.parent_path().parent_path() / "share" / std::string(package) / std::string(kPackageManagerMarker);
  return !sfs::exists(sfs::symlink_status(marker, error));
}

}  // namespace tessaron::updater
