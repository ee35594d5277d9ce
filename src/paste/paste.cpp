/*
 * Writes a stored item to the pasteboard and, for a selection, pastes it into the remembered
 * application. An item is first loaded completely, as an image or as a resolved snapshot, and only
 * then written under the state lock together with the change count of that write. A selection
 * afterwards reads the paste settings, brings the target to the front, waits until it is there and
 * posts the paste chord. A failed paste does not undo the write.
 */
#include "tessaron/paste/paste.hpp"

#include <fmt/format.h>

#include "tessaron/clipboard_folder/clipboard_folder.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/replay/pasteboard_write.hpp"
#include "tessaron/object-storage/fetch.hpp"

namespace tessaron::paste {

namespace {

using replay::Fidelity;

paste::Services& services_of(app::AppHandle& app) { return *app.state().get<paste::Services>(); }

}  // namespace


replay::Download object_storage_download() {
  return [](std::string_view url) -> std::expected<std::string, std::string> {
    std::string bytes;
    // Bytes that arrived before a failure are dropped with the buffer; the caller gets the whole
    // body or an error.
    auto fetched = object_storage::fetch_to_writer(object_storage::FetchPolicy::s3(), url, std::nullopt, bytes);
    if (!fetched) return std::unexpected(fetched.error());
    return bytes;
  };
}

std::expected<void, std::string> paste_from_clipboard(const std::optional<std::string>& paste_target,
                                                      Services& services) {
  if (!paste_target) return std::unexpected(std::string("No active window found, cannot paste"));
  return paste::keystroke::paste_into(*paste_target, services);
}


namespace keystroke {

bool activate(std::string_view bundle_id, paste::Services& services) {
  return services.workspace.activate(bundle_id);
}

// The steps run from permission to activation to waiting to the chord, and the first failure ends
// them. Without permission the target is not even activated.
std::expected<void, std::string> paste_into(std::string_view bundle_id, paste::Services& services) {
  if (!services.keystrokes.preflight()) {
    services.keystrokes.request_access();
    return std::unexpected(std::string(
        "Tessaron needs permission to send keystrokes. Allow it in System Settings under Privacy & Security, then "
        "try again"));
  }
  if (!activate(bundle_id, services)) return std::unexpected(fmt::format("{} is no longer running", bundle_id));
  // Activation is only a request, so the front application is polled. The front is checked before
  // the deadline, which gives one last look once the second is over: 200 sleeps of 5 ms, then a
  // final check.
  const auto deadline = services.clock.steady_now() + std::chrono::seconds(1);
  for (;;) {
    if (desktop::frontmost_bundle_id(services.workspace) == bundle_id) break;
    if (services.clock.steady_now() >= deadline)
      return std::unexpected(fmt::format("Could not bring {} to the front", bundle_id));
    services.clock.sleep_for(std::chrono::milliseconds(5));
  }
  if (!services.keystrokes.post_paste_chord())
    return std::unexpected(std::string("Could not create the paste keystroke"));
  return {};
}

}  // namespace keystroke

namespace commands {

std::expected<ClipboardWriteResult, std::string> write_clipboard_item(const ClipboardContent& content, ReplayMode mode,
                                                                      app::AppHandle& app) {
  auto root = clipboard_folder::clipboard_root(app);
  if (!root) return std::unexpected(root.error());
  auto& services = services_of(app);

  // Every file read, download and decode happens before the lock.
  std::optional<replay::RgbaImage> image;
  // Exactly one of image and snapshot is filled below; the write and the result both choose by
  // whether image is set.
  std::optional<replay::ResolvedClipboardSnapshot> snapshot;
  if (replay::takes_image_path(content, mode)) {
    auto loaded = replay::load_clipboard_image(*content.image, *root, services.download);
    if (!loaded) return std::unexpected(loaded.error());
    image = std::move(*loaded);
  } else {
    auto resolved = replay::resolve_snapshot(content, mode, *root);
    if (!resolved) return std::unexpected(resolved.error());
    snapshot = std::move(*resolved);
  }

  // The lock is held until the new change count is stored, so the monitor
  // never sees this write without knowing it as ours.
  auto state = app.state().get<app::state::AppState>();
  auto inner = state->inner()->lock();
  // The lock yields no value when the state is poisoned; nothing has been written by then.
  if (!inner) return std::unexpected(std::string("Clipboard state is unavailable"));
  auto written = image ? replay::write_image_rgba(services.pasteboard, image->width, image->height,
                                                            image->pixels)
                       : replay::write_snapshot(services.pasteboard, *snapshot);
  // A failed write returns before the assignment, so the recorded change count stays that of the
  // last successful write.
  if (!written) return std::unexpected(written.error());
  (*inner)->own_write_change_count = *written;
  if (image) return ClipboardWriteResult{Fidelity::plain, {}};
  // Missing types are moved out of the snapshot, which is not used after the write.
  return ClipboardWriteResult{snapshot->fidelity, std::move(snapshot->missing_types)};
}

std::expected<ClipboardWriteResult, std::string> select_clipboard_item(const ClipboardContent& content, ReplayMode mode,
                                                                       app::AppHandle& app) {
  auto result = write_clipboard_item(content, mode, app);
  if (!result) return result;
  // Both settings are copied out in a block of their own, so the lock is released before the
  // paste, which may wait a full second for the target.
  bool paste_on_select = false;
  std::optional<std::string> target;
  {
    auto state = app.state().get<app::state::AppState>();
    auto inner = state->inner()->lock();
    if (!inner) return std::unexpected(std::string("Clipboard state is unavailable"));
    paste_on_select = (*inner)->paste_on_select;
    target = (*inner)->paste_target_bundle_id;
  }
  if (!paste_on_select) return result;
  auto pasted = paste::paste_from_clipboard(target, services_of(app));
  // The item is already on the pasteboard here, so the error says so and tells the user to paste
  // by hand.
  if (!pasted)
    return std::unexpected(fmt::format(
        "Copied to clipboard, but automatic paste failed: {}. Paste manually in the destination app.", pasted.error()));
  return result;
}

std::expected<ClipboardWriteResult, std::string> recopy_clipboard_item(const ClipboardContent& content, ReplayMode mode,
                                                                       app::AppHandle& app) {
  return write_clipboard_item(content, mode, app);
}

}  // namespace commands

}  // namespace tessaron::paste
