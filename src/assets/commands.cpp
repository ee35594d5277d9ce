// The asset commands and their handlers: handle resolution in the clipboard
// folder, the upload by ticket under the object-storage policy, the length
// of a kept file.
#include "tessaron/assets/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "tessaron/app/dispatcher.hpp"
#include "tessaron/replay/replay.hpp"
#include "tessaron/object-storage/fetch.hpp"
#include "tessaron/files/links.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/clipboard_folder/clipboard_folder.hpp"
#include "tessaron/object-storage/transfer.hpp"

namespace tessaron::assets {

namespace {

using object_storage::UploadError;

constexpr std::string_view kLogTarget = "tessaron::commands";

// The host rule is taken from the S3 fetch policy, so a change to that rule also changes where
// uploads may go.
object_storage::UploadPolicy<object_storage::HostRule> upload_policy() {
  return {object_storage::FetchPolicy::s3().rule, {"if-none-match", "content-length"}, object_storage::kMaxAssetBytes,
          true};
}

}  // namespace

namespace commands {

std::expected<std::filesystem::path, UploadError> upload_source_path(const app::AppHandle& app,
                                                                     std::string_view source) {
  // Each failure below becomes the same error, so the caller cannot tell a missing data folder
  // from a bad handle.
  const auto unsupported = [] { return std::unexpected(UploadError::source()); };
  auto root = clipboard_folder::clipboard_root(app);
  if (!root) return unsupported();
  auto path = replay::local_handle_path(*root, source);
  // The result has two levels, an outer one for failure and an inner one that may be empty. The
  // outer must be tested first, since reading the inner of a failed result is undefined.
  if (!path || !*path) return unsupported();
  return std::move(**path);
}

std::expected<std::uint64_t, UploadError> upload_clipboard_asset(const app::AppHandle& app, std::string_view source,
                                                                 const object_storage::UploadTicket& ticket) {
  auto log = platform::log::logger(std::string(kLogTarget));
  // Called on the spot so that a refused source and a failed upload both end in one result, which
  // is then logged in one place.
  auto result = [&]() -> std::expected<std::uint64_t, UploadError> {
    auto path = upload_source_path(app, source);
    if (!path) return std::unexpected(path.error());
    return object_storage::put_file(upload_policy(), ticket, *path);
  }();
  if (result) {
    log->info("Uploaded clipboard asset ({} bytes)", *result);
  } else {
    // The log gets the readable message, while the handler below sends the short code: an HTTP 412
    // is logged as a sentence and answered as "status:412".
    log->warn("Clipboard asset upload failed: {}", result.error().message());
  }
  return result;
}

std::expected<std::uint64_t, UploadError> describe_clipboard_asset(const app::AppHandle& app, std::string_view source) {
  auto path = upload_source_path(app, source);
  if (!path) return std::unexpected(path.error());
  // The length of what stands at the resolved path itself: a link or a FIFO
  // put there since is not followed or waited on.
  auto fd = files::open_file(*path, O_RDONLY | O_NONBLOCK);
  struct ::stat info {};
  // The order matters: fstat needs an open descriptor, and st_mode means something only after
  // fstat succeeded. A folder or a FIFO at the path opens but is then refused as the source kind.
  if (!fd || ::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(UploadError::source());
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace commands

// The handlers capture nothing and take the app from the command's context, so they hold no
// reference to the core.
void install(app::Core& core) {
  auto& dispatcher = core.dispatcher();
  dispatcher.set_handler(app::cmd::upload_clipboard_asset, [](app::CommandContext& ctx) -> app::CommandResult {
    auto source = ctx.arg<std::string>("source");
    // Braced values are read from left to right, so with several bad arguments the first in this
    // order is the one reported. A missing or mistyped one ends the command before a file or the
    // network is touched.
    object_storage::UploadTicket ticket{ctx.arg<std::string>("url"), ctx.arg<std::string>("contentType"),
                                 ctx.arg<std::map<std::string, std::string>>("headers"),
                                 ctx.arg<std::uint64_t>("maxBytes")};
    auto uploaded = commands::upload_clipboard_asset(*ctx.app, source, ticket);
    if (!uploaded) return app::reject_text(uploaded.error().code());
    return app::Reply(app::OutJson(*uploaded));
  });
  dispatcher.set_handler(app::cmd::describe_clipboard_asset, [](app::CommandContext& ctx) -> app::CommandResult {
    auto source = ctx.arg<std::string>("source");
    auto length = commands::describe_clipboard_asset(*ctx.app, source);
    if (!length) return app::reject_text(length.error().code());
    return app::Reply(app::OutJson(*length));
  });
}

}  // namespace tessaron::assets
