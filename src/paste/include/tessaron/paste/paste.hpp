#pragma once

// Putting a stored item back on the pasteboard and pasting it: the write of
// its snapshot or image (recorded as this program's own pasteboard change),
// the selection that may paste it into the application the panel was
// summoned from, activation of that application and the paste keystroke.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/desktop/frontmost.hpp"
#include "tessaron/replay/replay.hpp"
#include "tessaron/platform/clock.hpp"
#include "tessaron/platform/keystrokes.hpp"
#include "tessaron/platform/pasteboard.hpp"
#include "tessaron/platform/workspace.hpp"

namespace tessaron::paste {

// What the write and the paste reach the desktop through; registered as
// managed state by install(). Not owned.
struct Services {
  platform::Pasteboard& pasteboard;
  platform::Workspace& workspace;
  platform::Keystrokes& keystrokes;
  platform::Clock& clock;
  // Downloads a remote image under the object-storage policy; none: every
  // remote image is refused.
  replay::Download download;
};

// Remote images from object storage: a download under the object-storage
// policy into memory.
replay::Download object_storage_download();

std::expected<void, std::string> paste_from_clipboard(const std::optional<std::string>& paste_target,
                                                      Services& services);

// Adds the handlers of select_clipboard_item and recopy_clipboard_item.
void install(app::Core& core, std::shared_ptr<Services> services);

}  // namespace tessaron::paste

namespace tessaron::paste::keystroke {

// True when a running application with this identifier was found and asked
// to come to the front.
bool activate(std::string_view bundle_id, paste::Services& services);

std::expected<void, std::string> paste_into(std::string_view bundle_id, paste::Services& services);

}  // namespace tessaron::paste::keystroke

namespace tessaron::paste::commands {

using replay::ClipboardContent;
using replay::ClipboardWriteResult;
using replay::ReplayMode;

// Blocking: runs on the worker of the calling command's task.
std::expected<ClipboardWriteResult, std::string> write_clipboard_item(const ClipboardContent& content, ReplayMode mode,
                                                                      app::AppHandle& app);
std::expected<ClipboardWriteResult, std::string> select_clipboard_item(const ClipboardContent& content, ReplayMode mode,
                                                                       app::AppHandle& app);
std::expected<ClipboardWriteResult, std::string> recopy_clipboard_item(const ClipboardContent& content, ReplayMode mode,
                                                                       app::AppHandle& app);

}  // namespace tessaron::paste::commands
