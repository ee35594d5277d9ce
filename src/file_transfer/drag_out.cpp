// The export folders of file drags: creating one, filling it with copies of
// an item's files, and pruning old ones.

#include "tessaron/file_transfer/drag_out.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "tessaron/files/names.hpp"
#include "tessaron/snapshot/model.hpp"
#include "tessaron/replay/replay.hpp"
#include "tessaron/files/links.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/text/random_id.hpp"

namespace tessaron::file_transfer::drag_out {

namespace fs = std::filesystem;

namespace {

// Builds the files that a drag hands to another application. prepare_drag prunes old exports and
// then calls export_files, which checks the ids, makes a fresh private folder and has fill copy
// one request at a time into it. The first request that fails discards the whole folder, so a
// caller gets either a path for each request or an error text. Nothing is remembered in memory
// between drags: a later prune goes by the modification times it finds on disk.
auto log() { return platform::log::logger("tessaron::drag_out"); }

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string prepare_failure(const std::error_code& error) {
  return fmt::format("Could not prepare the files to drag: {}", error.message());
}

// The source of one request: a regular file inside the clipboard folder,
// in its link-free form.
std::optional<fs::path> source_of(const fs::path& root, std::string_view item_id, const DragFileRequest& request) {
  if (auto kept = replay::cached_asset_path(root, item_id, request.asset_id)) {
    // A kept path that fails the containment check does not end the lookup: control falls through
    // to the request's local path, which has to pass the same check.
    if (auto inside = replay::contained_file(root, *kept)) return std::move(*inside);
  }
  if (request.local_path) {
    if (auto named = replay::resolve_local_asset(root, *request.local_path)) {
      if (auto inside = replay::contained_file(root, *named)) return std::move(*inside);
    }
  }
  return std::nullopt;
}

// too_large is kept apart from failed because it has its own message and sets no errno.
enum class Copied { done, too_large, failed };

// Copies at most kMaxFileBytes + 1 bytes; `error` holds the errno of a failure.
Copied copy_bounded(int from, int to, int& error) {
  std::array<char, 65536> buffer{};
  std::uint64_t copied = 0;
  for (;;) {
    // One byte beyond the limit is allowed in, to tell a full-sized file from one too large. After
    // exactly 8,388,608 bytes room is 1: a read of 0 then means done, while a read of 1 brings the
    // count to 8,388,609 and the copy is refused.
    const std::uint64_t room = kMaxFileBytes + 1 - copied;
    if (room == 0) return Copied::too_large;
    const ssize_t n = ::read(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room)));
    if (n < 0) {
      // An interrupted read delivered nothing, so the count still holds and the read is simply
      // repeated.
      if (errno == EINTR) continue;
      error = errno;
      return Copied::failed;
    }
    if (n == 0) return Copied::done;
    copied += static_cast<std::uint64_t>(n);
    // Tested before the write, so the destination never receives the bytes that cross the limit.
    if (copied > kMaxFileBytes) return Copied::too_large;
    if (auto written = files::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) {
      error = written.error().value();
      return Copied::failed;
    }
  }
}

// Removes an export folder that was not filled; failures are ignored.
void discard(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Creates the destination before looking for the source, so a failure can leave an empty or
// partial file behind. Removing it is the caller's part, which export_files does by discarding the
// folder.
std::expected<void, std::string> fill(const fs::path& root, const fs::path& destination,
                                             std::string_view item_id, const DragFileRequest& request) {
  // O_EXCL turns a name that already exists into an error instead of overwriting an earlier file
  // of the same export.
  files::Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.is_open()) return fail(prepare_failure(std::error_code(errno, std::generic_category())));
  auto source = source_of(root, item_id, request);
  if (!source) return fail("This file is not on this device");
  // Opened without following a link: the file checked is the file read.
  auto in = files::open_file(*source, O_RDONLY | O_NONBLOCK);
  // The descriptor is examined, not the path, so a file swapped in after the open cannot slip past
  // the test. O_NONBLOCK above keeps the open from waiting on a FIFO, which S_ISREG then refuses.
  struct ::stat info {};
  if (!in || ::fstat(in->get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("File is not available");
  int error = 0;
  switch (copy_bounded(in->get(), out.get(), error)) {
    case Copied::done: break;
    case Copied::too_large: return fail("A file is larger than the 8 MB limit");
    case Copied::failed: return fail(fmt::format("Could not copy the file: {}", std::strerror(error)));
  }
  // Closed by hand because some write errors surface only at close, and they must fail the drag.
  if (out.close() != 0) return fail(fmt::format("Could not copy the file: {}", std::strerror(errno)));
  return {};
}

}  // namespace

// Reads the members one after another and stops at the first bad one, whose error is returned. The
// ids are taken as they come; export_files checks their form.
std::expected<DragFileRequest, std::string> read_drag_file_request(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "struct DragFileRequest");
  DragFileRequest out;
  auto name = json::member(value, "name").required_string();
  if (!name) return std::unexpected(name.error());
  out.name = std::move(*name);
  auto asset = json::member(value, "assetId").required_string();
  if (!asset) return std::unexpected(asset.error());
  out.asset_id = std::move(*asset);
  auto local = json::member(value, "localPath").optional_string();
  if (!local) return std::unexpected(local.error());
  out.local_path = std::move(*local);
  return out;
}

fs::path folder_of(const fs::path& cache_dir) { return cache_dir / "drag-out"; }

std::expected<fs::path, std::error_code> create_export_dir(const fs::path& drag_out_dir) {
  std::error_code error;
  fs::create_directories(drag_out_dir, error);
  if (error) return std::unexpected(error);
  // create_directories leaves the mode of an existing folder alone and makes a new one under the
  // umask, so the mode is set on every call.
  fs::permissions(drag_out_dir, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return std::unexpected(error);
  fs::path folder = drag_out_dir / text::random_id();
  // mkdir fails on an existing entry, where create_directories would accept an existing folder.
  // Two exports therefore cannot end up sharing one.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // The umask also applies to the mode given to mkdir: with 0200 the folder would come out as 0500
  // and could not be filled.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) {
    discard(folder);
    return std::unexpected(error);
  }
  return folder;
}

std::expected<std::vector<fs::path>, std::string> export_files(const fs::path& clipboard_root,
                                                               const fs::path& drag_out_dir, std::string_view item_id,
                                                               std::span<const DragFileRequest> requests) {
  // Ids are checked before anything touches the disk, so a refusal leaves nothing to clean up. One
  // bad asset id refuses the whole drag; 128 requests pass, 129 do not.
  const bool ids_valid = snapshot::is_valid_id(item_id) &&
                         std::all_of(requests.begin(), requests.end(), [](const DragFileRequest& request) {
                           return snapshot::is_valid_id(request.asset_id);
                         });
  if (requests.empty() || requests.size() > kMaxFiles || !ids_valid) return fail("Nothing to drag");

  auto folder = create_export_dir(drag_out_dir);
  if (!folder) return fail(prepare_failure(folder.error()));

  std::vector<std::string> names;
  for (const auto& request : requests) names.push_back(request.name);
  // Names are made unique over the whole list at once, since two requests may share a display
  // name. The loop below relies on unique[i] belonging to requests[i].
  const auto unique = files::unique_file_names(names);

  std::vector<fs::path> exported;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    fs::path destination = *folder / unique[i];
    if (auto done = fill(clipboard_root, destination, item_id, requests[i]); !done) {
      discard(*folder);
      return std::unexpected(done.error());
    }
    exported.push_back(std::move(destination));
  }
  return exported;
}

std::expected<std::vector<fs::path>, std::string> prepare_drag(const fs::path& clipboard_root,
                                                               const fs::path& cache_dir, std::string_view item_id,
                                                               std::span<const DragFileRequest> requests) {
  // Runs before the new folder exists, and a failure is only logged, so pruning cannot stop the
  // drag.
  prune_stale(cache_dir);
  return export_files(clipboard_root, folder_of(cache_dir), item_id, requests);
}

std::expected<std::size_t, std::error_code> prune(const fs::path& folder, std::chrono::seconds max_age,
                                                  std::chrono::system_clock::time_point now) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    // No folder simply means that nothing has been exported yet.
    if (error == std::errc::no_such_file_or_directory) return 0;
    return std::unexpected(error);
  }
  std::size_t removed = 0;
  // A failed step leaves its code in `error`, which is looked at again after the loop. The caller
  // then gets the error and not the count, though entries already removed stay removed.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path entry = it->path();
    // An entry that cannot be examined is skipped, so the others still get their turn.
    struct ::stat info {};
    // The entry itself, never what a link leads to.
    if (::lstat(entry.c_str(), &info) != 0) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // A modification time in the future, as after the clock was set back, counts as age 0 and
    // keeps the entry. Ages are cut to whole seconds: with a limit of 3,600, an entry of 3,600.9
    // seconds stays and one of 3,601 goes.
    const auto age = modified >= now ? std::chrono::seconds(0)
                                     : std::chrono::duration_cast<std::chrono::seconds>(now - modified);
    if (age <= max_age) continue;
    std::error_code removal;
    if (S_ISDIR(info.st_mode)) fs::remove_all(entry, removal);
    else fs::remove(entry, removal);
    // An entry that resists removal is not counted and does not stop the loop; the next prune
    // meets it again.
    if (removal) log()->warn("Could not remove a stale drag export: {}", removal.message());
    else ++removed;
  }
  if (error) return std::unexpected(error);
  return removed;
}

void prune_stale(const fs::path& cache_dir) {
  auto pruned = prune(folder_of(cache_dir), kMaxExportAge, std::chrono::system_clock::now());
  if (!pruned) log()->warn("Could not clean up old drag exports: {}", pruned.error().message());
}

void remove_all(const fs::path& cache_dir) {
  std::error_code ignored;
  fs::remove_all(folder_of(cache_dir), ignored);
}

}  // namespace tessaron::file_transfer::drag_out
