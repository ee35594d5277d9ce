// save_to_file: the plan, the dialog's destination and the write.

#include "tessaron/file_transfer/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "tessaron/snapshot/model.hpp"
#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/files/links.hpp"
#include "tessaron/clipboard_folder/clipboard_folder.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::file_transfer::save {

namespace fs = std::filesystem;

namespace {

// Writes one clipboard item to the file picked in the save dialog. save_to_file plans the content,
// asks for a destination, has destination_of check the answer and passes a plan to
// write_save_plan, which chooses the writer by the plan's type. Kept images and previews are read
// and checked in full before the destination is opened, so a refused one leaves an existing file
// as it was. A download gets the same protection from a temporary file that is renamed at the end.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }
std::unexpected<std::string> fail_errno(int error) { return std::unexpected(std::string(std::strerror(error))); }

// Takes the handle without its "item:" prefix and splits it at the first slash: "a/b" has the ids
// "a" and "b" checked. Anything after a second slash stays part of the second id.
bool valid_handle(std::string_view rest) {
  const auto slash = rest.find('/');
  return slash != std::string_view::npos && snapshot::is_valid_id(rest.substr(0, slash)) &&
         snapshot::is_valid_id(rest.substr(slash + 1));
}

// Dereferences rich_content without a test, so the caller must have made sure it is set, as
// plan_save does.
std::expected<SavePlan, std::string> plan_preview(const replay::ClipboardContent& content) {
  const auto& rich = *content.rich_content;
  const std::string* image_id = nullptr;
  // Only the first image of the first item that has any is considered. If its asset turns out
  // unusable the plan fails; later images are not tried.
  for (const auto& item : rich.items) {
    if (!item.images.empty()) {
      image_id = &item.images.front();
      break;
    }
  }
  if (image_id == nullptr) return fail("No content to save");
  const snapshot::ClipboardAsset* asset = nullptr;
  for (const auto& candidate : rich.assets) {
    if (candidate.id == *image_id && candidate.kind == snapshot::AssetKind::preview &&
        candidate.content_type == snapshot::kPreviewContentType) {
      asset = &candidate;
      break;
    }
  }
  if (asset == nullptr) return fail("Invalid preview asset");
  // This is the length the snapshot declares. write_preview holds the real file against it later.
  if (asset->byte_length > kMaxSavedBytes) return fail("Preview asset exceeds the size limit");
  // The snapshot describes the asset but not where it lies; the path comes from local_assets under
  // the same id.
  auto local = content.local_assets.find(*image_id);
  if (local == content.local_assets.end()) return fail("Missing local preview asset");
  return PreviewAsset{local->second, asset->byte_length};
}

// Creates or truncates the destination (0666 before the umask) and writes the bytes.
std::expected<void, std::string> write_file(const fs::path& destination, std::string_view bytes) {
  // O_TRUNC empties an existing file as soon as the open succeeds, which is why callers finish
  // their checks before calling this.
  files::Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.is_open()) return fail_errno(errno);
  if (auto written = files::write_all(out.get(), bytes); !written) return fail_errno(written.error().value());
  if (out.close() != 0) return fail_errno(errno);
  return {};
}

std::expected<void, std::string> write_item_image(const ItemImage& plan, const fs::path& destination,
                                                  const fs::path& root) {
  auto path = replay::local_handle_path(root, plan.handle);
  if (!path) return std::unexpected(path.error());
  // The result has two levels: an error while resolving the handle, and a successful answer that
  // holds no path. Both must be ruled out before the path is used.
  if (!*path) return fail("Invalid local image handle");
  auto bytes = replay::read_image_bytes(**path);
  if (!bytes) return std::unexpected(bytes.error());
  // Decoding serves only as a test. The bytes written are those that were read, so the image keeps
  // its format whatever extension the destination has.
  if (auto decoded = replay::decode_limited(*bytes); !decoded) return std::unexpected(decoded.error());
  return write_file(destination, *bytes);
}

std::expected<void, std::string> write_preview(const PreviewAsset& plan, const fs::path& destination,
                                               const fs::path& root) {
  auto path = replay::resolve_local_asset(root, plan.relative_path);
  if (!path) return std::unexpected(path.error());
  // Like every kept file, the preview must be a file inside the clipboard
  // folder; it is read in the link-free form that was checked.
  auto inside = replay::contained_file(root, *path);
  if (!inside) return std::unexpected(inside.error());
  auto in = files::open_file(*inside, O_RDONLY | O_NONBLOCK);
  if (!in) return fail(in.error().message());
  struct ::stat info {};
  if (::fstat(in->get(), &info) != 0) return fail_errno(errno);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Refuses a wrong length before reading: a plan of 1,000 bytes does not accept a file of 1,001.
  if (size != plan.byte_length || size > kMaxSavedBytes) return fail("Preview asset length does not match its manifest");
  auto bytes = files::read_from(in->get(), kMaxSavedBytes + 1);
  if (!bytes) return fail(bytes.error().message());
  // The file may have grown or shrunk between the fstat and the read, so the length is compared
  // once more on the bytes actually held.
  if (bytes->size() != plan.byte_length) return fail("Preview asset changed while reading");
  return write_file(destination, *bytes);
}

// A write to the temporary file that failed, carried out of the download.
struct WriteFailed {
  int error;
};

std::expected<void, std::string> write_download(const ImageUrl& plan, const fs::path& destination,
                                                const object_storage::FetchPolicy& downloads) {
  // Placed beside the destination because a rename cannot move a file to another filesystem.
  const fs::path temporary = destination.parent_path() / (".tmp" + text::random_id(6));
  files::Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.is_open()) return fail_errno(errno);
  // Whatever happens from here on, the temporary file does not stay.
  struct Discard {
    // A reference is enough: `temporary` is declared before the guard and so outlives it.
    const fs::path& path;
    bool keep = false;
    ~Discard() {
      if (keep) return;
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } discard{temporary};

  std::expected<std::uint64_t, std::string> fetched;
  try {
    // The callback returns nothing, so a failed write leaves it as an exception, which ends the
    // download and is caught below. It then takes the same path as a failed fetch, for example
    // "Failed to download image: No space left on device".
    fetched = object_storage::fetch_to_writer(downloads, plan.url, std::nullopt, [&](std::string_view piece) {
      if (auto written = files::write_all(out.get(), piece); !written) throw WriteFailed{written.error().value()};
    });
  } catch (const WriteFailed& failed) {
    fetched = fail(std::strerror(failed.error));
  }
  if (!fetched) return fail(fmt::format("Failed to download image: {}", fetched.error()));
  // Closed before the check that follows, so a late write error is reported as such and not as a
  // broken image.
  if (out.close() != 0) return fail_errno(errno);

  // The chosen folder may be reached through links, so the image is read back by its link-free
  // path.
  auto resolved = files::resolve_links(temporary);
  if (!resolved) return fail(resolved.error().message());
  auto bytes = replay::read_image_bytes(*resolved);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto decoded = replay::decode_limited(*bytes); !decoded) return std::unexpected(decoded.error());
  // Replaces an existing destination in one step. Until here it has not been touched, so every
  // earlier failure leaves the old file whole.
  if (::rename(temporary.c_str(), destination.c_str()) != 0) return fail_errno(errno);
  // The temporary name is gone after the rename, so the guard has nothing of its own left to
  // remove.
  discard.keep = true;
  return {};
}

}  // namespace

std::expected<SaveKind, std::string> read_save_kind(const json::Value& value) {
  if (value == "image") return SaveKind::image;
  if (value == "text") return SaveKind::text;
  // A string of another value and a value of another type get different errors: "pdf" gives
  // "unknown variant `pdf`, expected `image` or `text`", while a number is reported as an invalid
  // type.
  if (value.is_string())
    return fail(fmt::format("unknown variant `{}`, expected `image` or `text`", value.get<std::string>()));
  return json::invalid_type(value, "`image` or `text`");
}

platform::FileFilter filter_of(SaveKind kind) {
  if (kind == SaveKind::text) return {"Text", {"txt", "md", "html", "css", "js", "json", "xml", "csv"}};
  return {"Image", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico"}};
}

std::expected<SavePlan, std::string> plan_save(const replay::ClipboardContent& content) {
  // Text wins even when an image is present too. Only its presence is tested, so a text that is
  // present but empty is saved as an empty file.
  if (content.text) return PlainText{*content.text};
  if (content.image) {
    const std::string& image = *content.image;
    if (auto refused = replay::reject_image_reference(image); !refused)
      return std::unexpected(refused.error());
    if (image.starts_with("item:")) {
      // substr(5) drops "item:" for the check alone; the plan keeps the reference with its prefix,
      // the form that local_handle_path is given.
      if (!valid_handle(std::string_view(image).substr(5))) return fail("Invalid local image handle");
      return ItemImage{image};
    }
    // The comparison is exact, so a reference in plain http or with the scheme in capitals reaches
    // the refusal below.
    if (image.starts_with("https://")) return ImageUrl{image};
    return fail("Invalid image URL: must be HTTPS");
  }
  if (content.rich_content && !content.rich_content->items.empty()) return plan_preview(content);
  return fail("No content to save");
}

std::expected<fs::path, std::string> destination_of(std::string_view answer) {
  std::string path(answer);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool is_url = answer.size() >= 5 && std::equal(answer.begin(), answer.begin() + 5, "file:",
                                                       [&](char a, char b) { return lower(a) == b; });
  if (is_url) {
    auto url = url::parse(answer);
    if (!url || url->scheme() != "file" || !url->hostname().empty())
      return fail(fmt::format("invalid file URL: {}", answer));
    // Decoding turns "%20" into a space but can also bring in "/" or a NUL, so the path is judged
    // only after this step.
    path = url::percent_decode(url->pathname());
  }
  const fs::path out(path);
  // Looks at the string for a trailing slash and at the last component for dots: "/tmp/" and
  // "/tmp/.." both name a folder, not a file to write.
  const bool names_file = !path.empty() && path.back() != '/' && out.filename() != "." && out.filename() != "..";
  // A NUL would cut the path short in the system calls: "/tmp/a", NUL, ".png" would open "/tmp/a".
  if (!out.is_absolute() || !names_file || path.find('\0') != std::string::npos)
    return fail("The save dialog returned an unusable path");
  return out;
}

std::expected<void, std::string> write_save_plan(const SavePlan& plan, const fs::path& destination,
                                                 const fs::path& clipboard_root,
                                                 const object_storage::FetchPolicy& downloads) {
  if (const auto* text = std::get_if<PlainText>(&plan)) return write_file(destination, text->text);
  if (const auto* item = std::get_if<ItemImage>(&plan)) return write_item_image(*item, destination, clipboard_root);
  if (const auto* preview = std::get_if<PreviewAsset>(&plan))
    return write_preview(*preview, destination, clipboard_root);
  // Whatever is left must be an ImageUrl. A new alternative in SavePlan needs its own branch
  // above, or std::get throws here.
  return write_download(std::get<ImageUrl>(plan), destination, downloads);
}

}  // namespace tessaron::file_transfer::save

namespace tessaron::file_transfer::commands {

std::expected<bool, std::string> save_to_file(const replay::ClipboardContent& content,
                                              save::SaveKind kind, app::AppHandle& app) {
  // Planned ahead of the dialog so that the user is not asked for a file when there is nothing to
  // write. This plan ends with the if statement; the one that is written is built further down.
  if (auto planned = save::plan_save(content); !planned) return std::unexpected(planned.error());
  auto& services = *app.state().get<file_transfer::Services>();
  if (services.save_dialog == nullptr) return std::unexpected(std::string("The save dialog is unavailable"));
  auto answer = services.save_dialog->ask(save::filter_of(kind));
  if (!answer) return std::unexpected(answer.error());
  // An answer without a path means the user cancelled, which is no error.
  if (!*answer) return false;
  auto destination = save::destination_of(**answer);
  if (!destination) return std::unexpected(destination.error());
  auto plan = save::plan_save(content);
  if (!plan) return std::unexpected(plan.error());
  // Only kept images and previews are read from the clipboard folder.
  std::filesystem::path root;
  // For a text or a download the root stays empty and is not passed to their writers, so a
  // clipboard folder that cannot be resolved does not stop them.
  if (std::holds_alternative<save::ItemImage>(*plan) || std::holds_alternative<save::PreviewAsset>(*plan)) {
    auto resolved = clipboard_folder::clipboard_root(app);
    if (!resolved) return std::unexpected(resolved.error());
    root = std::move(*resolved);
  }
  if (auto written = save::write_save_plan(*plan, *destination, root, services.downloads); !written)
    return std::unexpected(written.error());
  return true;
}

}  // namespace tessaron::file_transfer::commands
