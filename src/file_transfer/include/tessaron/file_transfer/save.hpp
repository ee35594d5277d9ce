#pragma once

// Saving an item to a file the user picks: what would be written
// (plan_save, refused at once when there is nothing), the save dialog's one
// filter, the destination it answers, and the write (a downloaded image
// only reaches the destination whole and decoded, by a rename).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/replay/replay.hpp"
#include "tessaron/object-storage/fetch.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/platform/save_dialog.hpp"

namespace tessaron::file_transfer::save {

// Which filter the dialog shows; what is written depends on the content.
enum class SaveKind { image, text };

// "image" or "text"; any other value is refused.
std::expected<SaveKind, std::string> read_save_kind(const json::Value& value);

// "Text" with txt, md, html, css, js, json, xml, csv, or "Image" with png,
// jpg, jpeg, gif, webp, bmp, ico.
platform::FileFilter filter_of(SaveKind kind);

struct PlainText {
  std::string text;
};
struct ImageUrl {
  std::string url;  // https, in object storage
};
struct ItemImage {
  std::string handle;  // "item:<item id>/<asset id>"
};
struct PreviewAsset {
  std::string relative_path;  // below the clipboard folder
  std::uint64_t byte_length = 0;
};
using SavePlan = std::variant<PlainText, ImageUrl, ItemImage, PreviewAsset>;

inline constexpr std::uint64_t kMaxSavedBytes = 8'388'608;

// What the content would be saved as: its text, else its image, else the
// first preview image of its rich snapshot; or why there is nothing.
std::expected<SavePlan, std::string> plan_save(const replay::ClipboardContent& content);

// The dialog's answer as a path: a "file:" URL (host empty or "localhost")
// is turned into its path; the path must be absolute, end in a file name
// and hold no NUL character.
std::expected<std::filesystem::path, std::string> destination_of(std::string_view answer);

// Writes the plan to `destination`. Texts, kept images and previews go
// straight into the file; a download goes to a temporary file ".tmp" and 6
// random characters in the destination's folder, is checked as an image and
// renamed over the destination; the temporary file never stays behind.
std::expected<void, std::string> write_save_plan(const SavePlan& plan, const std::filesystem::path& destination,
                                                 const std::filesystem::path& clipboard_root,
                                                 const object_storage::FetchPolicy& downloads);

}  // namespace tessaron::file_transfer::save

namespace tessaron::file_transfer::commands {

// True when a file was written, false when the user cancelled the dialog.
// Blocks the task's worker while the dialog is open and a download runs.
std::expected<bool, std::string> save_to_file(const replay::ClipboardContent& content,
                                              save::SaveKind kind, app::AppHandle& app);

}  // namespace tessaron::file_transfer::commands
