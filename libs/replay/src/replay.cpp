// Reading a stored copy back: the paths of its kept files, the bounded image
// load, the replay arguments, and the snapshot resolved for the pasteboard.
#include "tessaron/replay/replay.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "tessaron/files/links.hpp"

namespace tessaron::replay {

namespace fs = std::filesystem;
using snapshot::AssetKind;
using snapshot::CapturedFormat;
using snapshot::ClipboardAsset;
using snapshot::FormatStatus;
using snapshot::RichClipboardContent;
using snapshot::RichClipboardItem;
using snapshot::derived_size;
using snapshot::is_valid_id;
using snapshot::kMaxAssetBytes;
using snapshot::kMaxAssets;
using snapshot::kMaxDerivedBytes;
using snapshot::kMaxFormats;
using snapshot::kMaxItems;
using snapshot::kMaxTotalAssetBytes;
using snapshot::kNativeContentType;
using snapshot::kPreviewContentType;

namespace {

// Converts to any std::expected whose error is a string, so functions with different results can
// share it.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Copied into a string at once, as strerror may reuse its buffer on a later call.
std::string errno_text(int error) { return std::strerror(error); }

// Reads at most `limit` bytes of a file at a link-free path (as
// contained_file answers it), opened without following a link.
std::expected<std::string, int> read_at_most(const fs::path& path, std::uint64_t limit) {
  auto fd = files::open_file(path, O_RDONLY);
  // Both failures are handed on as the bare error number, which the caller puts into words with
  // errno_text.
  if (!fd) return std::unexpected(fd.error().value());
  auto data = files::read_from(fd->get(), limit);
  if (!data) return std::unexpected(data.error().value());
  return std::move(*data);
}

// Where a kept file stands against the folder it must stay in.
enum class Presence { inside, missing, refused };

// The default is refused, so a plain "return {}" in locate() is a refusal, and a new early exit
// there refuses unless it says otherwise.
struct Located {
  Presence presence = Presence::refused;
  fs::path canonical;  // for a file inside
};

// Compares whole path components, not characters: "/a/b" holds "/a/b/c" but not "/a/bc". Both
// paths must be canonical already, since a ".." or a link would make the comparison meaningless.
// With or_equal the root counts as being within itself; without it something must follow the
// root's last component.
bool within(const fs::path& root, const fs::path& path, bool or_equal) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return or_equal || p != path.end();
}

// The rule for a kept file: the path and the root resolved to canonical
// paths, links followed; a regular file whose canonical path lies inside the
// canonical root is there. A file is missing only when no entry (not even a
// dangling link) stands where it should, and the nearest folder above it that
// exists lies inside the root or is the root (or the root itself is not
// there); anything else is refused, so that nothing about a place outside the
// root is told.
Located locate(const fs::path& root, const fs::path& path) {
  // A path that runs through a regular file, as "file/x", fails with not_a_directory, and nothing
  // can stand there either, so it counts as absent too.
  const auto absent = [](const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
  };
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return {absent(ec) ? Presence::missing : Presence::refused, {}};
  const fs::path canonical = fs::canonical(path, ec);
  if (!ec) {
    // The canonical path is judged, not the one given: a link inside the root that leads out of it
    // is refused here, as are folders and devices.
    if (!fs::is_regular_file(canonical, ec) || ec || !within(canonical_root, canonical, false)) return {};
    return {Presence::inside, canonical};
  }
  // Other failures, such as a denied permission or a loop of links, say nothing certain about the
  // file, so they are refused and not called missing.
  if (!absent(ec)) return {};
  fs::path existing = path;
  // Climbs to the nearest entry that exists. With the root "/c" and the path "/c/copies/a/b",
  // where only "/c/copies" exists, it steps over "b" and "a" and stops at "/c/copies". lstat looks
  // at the entry itself, so a dangling link stops the climb and is not taken for a gap.
  while (true) {
    // Ends the climb at "/" or at an empty path; the parent of "/" is "/" again, and the loop
    // would not end.
    if (!existing.has_relative_path()) return {};
    struct ::stat info {};
    if (::lstat(existing.c_str(), &info) == 0) break;
    if (!absent(std::error_code(errno, std::generic_category()))) return {};
    existing = existing.parent_path();
  }
  if (existing == path) return {};  // an entry that leads nowhere
  // The folder found may be a link or lie behind one, so it is resolved before it is compared. The
  // root itself is accepted here, as it is the nearest folder when everything below it is gone.
  const fs::path folder = fs::canonical(existing, ec);
  if (ec || !within(canonical_root, folder, true)) return {};
  return {Presence::missing, {}};
}

ResolvedClipboardSnapshot plain_text(const std::string& text, Fidelity fidelity,
                                             std::vector<std::string> missing = {}) {
  ResolvedClipboardSnapshot out;
  out.items.push_back({{{std::string(kPlainTextType), text}}});
  out.missing_types = std::move(missing);
  out.fidelity = fidelity;
  return out;
}

// Compares against the room left before adding, so the sum never wraps; on true it is left as it
// was.
bool add_overflows(std::uint64_t& sum, std::uint64_t value) {
  if (sum > std::numeric_limits<std::uint64_t>::max() - value) return true;
  sum += value;
  return false;
}

}  // namespace

// Works on the text alone and does not look at the disk, so links are left to locate(). Empty and
// "." pieces are dropped, except that a leading "." is refused: "copies//x/./y" gives
// "<root>/copies/x/y", while "./x" and "a/../b" are refused.
std::expected<fs::path, std::string> resolve_local_asset(const fs::path& root, std::string_view relative) {
  const auto refuse = [&] { return fail(fmt::format("Invalid local asset path: {}", relative)); };
  // A NUL would cut the path short once it is handed to a system call as a C string, so the file
  // opened would not be the one checked. The test for empty comes first because front() needs a
  // character.
  if (relative.empty() || relative.find('\\') != std::string_view::npos ||
      relative.find('\0') != std::string_view::npos || relative.front() == '/') {
    return refuse();
  }
  fs::path out = root;
  bool first = true;
  std::size_t start = 0;
  // The start may equal the size: after a trailing slash, as in "a/", one last empty piece is
  // read, skipped, and ends the loop.
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view piece =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "..") return refuse();
    if (first && piece == ".") return refuse();
    if (!piece.empty() && piece != ".") out /= std::string(piece);
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Both ids become path components, so their form is checked before they are joined. The answer is
// only a path; whether a file is there is for contained_file to find out.
std::expected<fs::path, std::string> cached_asset_path(const fs::path& root, std::string_view item_id,
                                                       std::string_view asset_id) {
  if (!is_valid_id(item_id) || !is_valid_id(asset_id)) return fail("Invalid clipboard asset ID or size");
  return root / "copies" / std::string(item_id) / std::string(asset_id);
}

// Missing and refused files get the same words, so the answer does not tell which of the two it
// was.
std::expected<fs::path, std::string> contained_file(const fs::path& root, const fs::path& path) {
  auto located = locate(root, path);
  if (located.presence != Presence::inside) return fail("File is not available");
  return std::move(located.canonical);
}

std::expected<void, std::string> reject_image_reference(std::string_view reference) {
  if (reference.starts_with("asset:")) return fail("Image reference was not resolved to a readable URL before the call");
  return {};
}

// Has three outcomes: an empty optional for a reference that is no handle, an error for a handle
// that is malformed or whose file is not available, and otherwise the canonical path. "item:a/b",
// if both ids pass, means the file "b" in "<root>/copies/a".
std::expected<std::optional<fs::path>, std::string> local_handle_path(const fs::path& root, std::string_view reference) {
  if (!reference.starts_with("item:")) return std::optional<fs::path>{};
  const std::string_view rest = reference.substr(5);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("Invalid local item handle");
  auto path = cached_asset_path(root, rest.substr(0, slash), rest.substr(slash + 1));
  if (!path) return std::unexpected(path.error());
  // The bound is the copies folder, narrower than the clipboard folder: a link from there to
  // another part of the clipboard folder is refused.
  auto contained = contained_file(root / "copies", *path);
  if (!contained) return std::unexpected(contained.error());
  return std::optional<fs::path>{std::move(*contained)};
}

std::expected<std::string, std::string> read_image_bytes(const fs::path& path) {
  // One byte over the limit is asked for so that a file that is too large shows itself: 8,388,608
  // bytes pass, while 8,388,609 or more come back as 8,388,609 and are refused, without reading
  // the rest.
  auto data = read_at_most(path, kMaxImageBytes + 1);
  if (!data) return fail(errno_text(data.error()));
  if (data->size() > kMaxImageBytes) return fail("Image exceeds the asset size limit");
  return std::move(*data);
}

// The checks run from cheap to costly: the byte count, the format, the size in the header, and
// only then the decoding. A small file that claims a huge picture is so refused before memory is
// spent on its pixels.
std::expected<image::Image, std::string> decode_limited(std::string_view bytes) {
  if (bytes.size() > kMaxImageBytes) return fail("Image exceeds the asset size limit");
  if (!image::detect_format(bytes)) return fail("Unknown image format");
  auto dims = image::read_dimensions(bytes);
  if (!dims) return fail(dims.error().message);
  if (dims->width == 0 || dims->height == 0 || dims->pixels() > kMaxImagePixels) {
    return fail("Clipboard image dimensions must be nonzero and within the 16,000,000-pixel limit");
  }
  auto decoded = image::decode(bytes, image::DecodeLimits{kMaxDecodeAlloc});
  if (!decoded) return fail(fmt::format("Failed to decode image: {}", decoded.error().message));
  // The pixel limit was checked on the header alone, so a decoded picture larger on either side
  // would escape it. A smaller one is accepted.
  if (decoded->width > dims->width || decoded->height > dims->height) {
    return fail("Failed to decode image: the decoded size differs from the header");
  }
  return std::move(*decoded);
}

// Needs width x height x channels bytes in the source, which the loop reads without checking.
// Values are copied as they are, with no scaling and no multiplying by alpha.
RgbaImage to_rgba(const image::Image& source) {
  RgbaImage out{source.width, source.height, {}};
  // Widened before the multiplication, which in 32 bits could wrap and make the buffer too small.
  const std::size_t pixels = std::size_t{source.width} * source.height;
  out.pixels.resize(pixels * 4);
  const unsigned channels = image::channel_count(source.layout);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = source.pixels.data() + i * channels;
    std::uint8_t* px = out.pixels.data() + i * 4;
    switch (source.layout) {
      // Gray is repeated in the three colors, and a layout without alpha becomes opaque: a gray of
      // 80 gives 80, 80, 80, 255.
      case image::PixelLayout::gray: px[0] = px[1] = px[2] = in[0]; px[3] = 255; break;
      case image::PixelLayout::gray_alpha: px[0] = px[1] = px[2] = in[0]; px[3] = in[1]; break;
      case image::PixelLayout::rgb: px[0] = in[0]; px[1] = in[1]; px[2] = in[2]; px[3] = 255; break;
      case image::PixelLayout::rgba: px[0] = in[0]; px[1] = in[1]; px[2] = in[2]; px[3] = in[3]; break;
    }
  }
  return out;
}

// Local handles are tried first, and a bad one ends the load: it is never passed on to the
// download. A reference that is no handle goes to the download, or is refused when none was given.
// Either way the bytes pass through decode_limited, so a downloaded image meets the same limits as
// a kept one.
std::expected<RgbaImage, std::string> load_clipboard_image(std::string_view reference, const fs::path& root,
                                                           const Download& download) {
  if (auto refused = reject_image_reference(reference); !refused) return std::unexpected(refused.error());
  auto local = local_handle_path(root, reference);
  if (!local) return std::unexpected(local.error());
  std::expected<std::string, std::string> bytes;
  if (*local) {
    bytes = read_image_bytes(**local);
  } else if (download) {
    bytes = download(reference);
  } else {
    bytes = fail("URL is not allowed for clipboard downloads");
  }
  if (!bytes) return std::unexpected(bytes.error());
  auto decoded = decode_limited(*bytes);
  if (!decoded) return std::unexpected(decoded.error());
  return to_rgba(*decoded);
}

std::string_view to_string(Fidelity fidelity) noexcept {
  switch (fidelity) {
    case Fidelity::original_formats: return "original_formats";
    case Fidelity::partial_formats: return "partial_formats";
    case Fidelity::plain: return "plain";
  }
  // Reached only by a value that is none of the three above.
  return "plain";
}

// A string that is no mode and a value that is no string get different errors, the first of them
// quoting the string.
std::expected<ReplayMode, std::string> read_replay_mode(const json::Value& value) {
  if (value == "original") return ReplayMode::original;
  if (value == "text") return ReplayMode::text;
  if (value.is_string()) {
    return fail(fmt::format("unknown variant `{}`, expected `original` or `text`", value.get<std::string>()));
  }
  return json::invalid_type(value, "`original` or `text`");
}

// Reads the fields in turn and stops at the first bad one; members it does not look for are
// ignored. It settles types, not meaning: a snapshot's limits and references are checked by
// validate_rich, and the asset paths by resolve_local_asset, when the content is resolved.
std::expected<ClipboardContent, std::string> read_clipboard_content(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "struct ClipboardContent");
  ClipboardContent out;
  auto text = json::member(value, "text").optional_string("a string");
  if (!text) return std::unexpected(text.error());
  out.text = std::move(*text);
  auto image = json::member(value, "image").optional_string("a string");
  if (!image) return std::unexpected(image.error());
  out.image = std::move(*image);
  if (const json::Value* rich = json::member(value, "richContent").present()) {
    auto read = snapshot::read_rich_clipboard_content(*rich);
    if (!read) return std::unexpected(read.error());
    out.rich_content = std::move(*read);
  }
  if (const json::Value* assets = json::find(value, "localAssets")) {
    if (!assets->is_object()) return json::invalid_type_for("localAssets", *assets, "a map");
    for (const auto& [id, path] : assets->items()) {
      if (!path.is_string()) return json::invalid_type_for("localAssets", path, "a string");
      out.local_assets.emplace(id, path.get<std::string>());
    }
  }
  return out;
}

json::Ordered to_json(const ClipboardWriteResult& result) {
  json::Ordered out;
  out["fidelity"] = to_string(result.fidelity);
  out["missingTypes"] = result.missing_types;
  return out;
}

// Assets are read first, because formats and images name them by id and are checked against the
// kinds collected here. The map's keys are views into the snapshot's own ids, so it must not
// outlive the snapshot.
std::expected<void, std::string> validate_rich(const RichClipboardContent& rich) {
  if (rich.version != 1 || !json::is_rich_platform(rich.platform)) {
    return fail("Unsupported rich clipboard version or platform");
  }
  if (rich.items.empty() || rich.items.size() > kMaxItems) return fail("Invalid rich clipboard item count");
  std::map<std::string_view, AssetKind> kinds;
  std::uint64_t total = 0;
  for (const ClipboardAsset& asset : rich.assets) {
    // An id must be unique: the maps keyed by it, here and in resolve_snapshot, would keep only
    // the first asset of a repeated id.
    if (!is_valid_id(asset.id) || kinds.contains(asset.id)) return fail("Invalid or duplicate clipboard asset ID");
    if (asset.byte_length > kMaxAssetBytes) return fail("Clipboard asset exceeds the size limit");
    if (add_overflows(total, asset.byte_length)) return fail("Clipboard asset size overflow");
    if (asset.kind == AssetKind::preview && asset.content_type != kPreviewContentType) {
      return fail("Invalid preview clipboard asset content type");
    }
    if (asset.kind == AssetKind::native && asset.content_type != kNativeContentType) {
      return fail("Invalid native clipboard asset content type");
    }
    kinds.emplace(asset.id, asset.kind);
  }
  if (rich.assets.size() > kMaxAssets) return fail("Clipboard assets exceed the total limit");
  if (total > kMaxTotalAssetBytes) return fail("Clipboard assets exceed the total size limit");
  std::uint64_t derived = 0;
  std::size_t formats = 0;
  for (const RichClipboardItem& item : rich.items) {
    for (const CapturedFormat& format : item.formats) {
      // A format has an asset id exactly when it was captured. resolve_snapshot relies on this
      // when it dereferences the id of a captured format without a test.
      if (format.status == FormatStatus::captured) {
        if (!format.asset_id) return fail("Captured format has no asset");
        auto it = kinds.find(*format.asset_id);
        if (it == kinds.end()) return fail("Captured format references an unknown asset");
        if (it->second != AssetKind::native) return fail("Captured format does not reference a native asset");
      } else if (format.asset_id) {
        return fail("Unavailable format unexpectedly references an asset");
      }
    }
    for (const std::string& image : item.images) {
      auto it = kinds.find(image);
      if (it == kinds.end()) return fail("Image references an unknown asset");
      // Formats must name native assets and images must name previews, so a preview never reaches
      // the pasteboard as a flavor.
      if (it->second != AssetKind::preview) return fail("Image does not reference a preview asset");
    }
    // The same count as capture and the store: an absent structure adds 0.
    if (add_overflows(derived, derived_size(item))) return fail("Derived clipboard content size overflow");
    if (derived > kMaxDerivedBytes) return fail("Derived clipboard content exceeds the size limit");
    // Counted over all items together, so two items of ten formats each count as twenty against
    // the limit.
    formats += item.formats.size();
  }
  if (formats > kMaxFormats) return fail("Clipboard formats exceed the total limit");
  return {};
}

// Content with both a snapshot and an image takes the snapshot road. Content with only an image
// must come this way, since resolve_snapshot refuses it for having no text.
bool takes_image_path(const ClipboardContent& content, ReplayMode mode) noexcept {
  return mode == ReplayMode::original && !content.rich_content && content.image.has_value();
}

// Text mode and content without a snapshot give the plain text or an error. Otherwise each
// captured format is read from its kept file. A file that is simply gone only adds its type to the
// missing ones, and the rest goes on; a path or file that is refused, a wrong length or a failed
// read ends the whole call, so doubtful data is never mixed with good.
std::expected<ResolvedClipboardSnapshot, std::string> resolve_snapshot(const ClipboardContent& content, ReplayMode mode,
                                                                       const fs::path& root) {
  if (mode == ReplayMode::text) {
    if (!content.text) return fail("No text content to copy");
    return plain_text(*content.text, Fidelity::plain);
  }
  if (!content.rich_content) {
    if (!content.text) return fail("No content to copy");
    return plain_text(*content.text, Fidelity::plain);
  }
  const RichClipboardContent& rich = *content.rich_content;
  if (auto valid = validate_rich(rich); !valid) return std::unexpected(valid.error());
  // The keys are views into the snapshot's ids, which outlive this map.
  std::map<std::string_view, std::uint64_t> lengths;
  for (const ClipboardAsset& asset : rich.assets) lengths.emplace(asset.id, asset.byte_length);

  ResolvedClipboardSnapshot out;
  bool any_flavor = false;
  for (const RichClipboardItem& item : rich.items) {
    ResolvedItem resolved;
    for (const CapturedFormat& format : item.formats) {
      if (format.status != FormatStatus::captured) {
        // Types are listed as they are met, without removing repeats: two items that both lack one
        // type name it twice.
        out.missing_types.push_back(format.type);
        continue;
      }
      auto entry = content.local_assets.find(*format.asset_id);
      if (entry == content.local_assets.end()) {
        out.missing_types.push_back(format.type);
        continue;
      }
      auto path = resolve_local_asset(root, entry->second);
      if (!path) return std::unexpected(path.error());
      // The file must stay in the clipboard folder: a link planted there
      // leads nowhere else, and its target's size is never looked at.
      const Located located = locate(root, *path);
      if (located.presence == Presence::missing) {
        out.missing_types.push_back(format.type);
        continue;
      }
      if (located.presence == Presence::refused) {
        return fail(fmt::format("Failed opening captured asset {}: File is not available", format.type));
      }
      auto in = files::open_file(located.canonical, O_RDONLY);
      if (!in) {
        // The file can vanish between locate() and this opening, which counts as missing, just as
        // if it had been gone before.
        if (in.error() == std::errc::no_such_file_or_directory) {
          out.missing_types.push_back(format.type);
          continue;
        }
        return fail(fmt::format("Failed opening captured asset {}: {}", format.type, errno_text(in.error().value())));
      }
      // at() finds the id, as validate_rich has matched every captured format to an asset.
      const std::uint64_t expected = lengths.at(*format.asset_id);
      struct ::stat info {};
      // Asks the open descriptor, not the path, so the type and size are those of the very file
      // read below, even if the name has been given to another file since.
      if (::fstat(in->get(), &info) != 0) {
        return fail(fmt::format("Failed reading captured asset metadata {}: {}", format.type, errno_text(errno)));
      }
      const auto size = static_cast<std::uint64_t>(info.st_size);
      if (!S_ISREG(info.st_mode) || size > kMaxAssetBytes || size != expected) {
        return fail(fmt::format("Captured asset {} has an invalid byte length", format.type));
      }
      // One byte more than expected is asked for, to notice a file that grew after its size was
      // taken. With 100 bytes expected, 101 are requested: exactly 100 pass, while 99 or 101 mean
      // it changed.
      auto data = files::read_from(in->get(), expected + 1);
      if (!data) {
        return fail(fmt::format("Failed reading captured asset {}: {}", format.type, errno_text(data.error().value())));
      }
      if (data->size() != expected) return fail(fmt::format("Captured asset {} changed while reading", format.type));
      resolved.flavors.push_back({format.type, std::move(*data)});
      any_flavor = true;
    }
    // An item is kept even when none of its flavors could be read, so the number and order of
    // items stay those of the snapshot.
    out.items.push_back(std::move(resolved));
  }
  // One flavor is enough to write the snapshot. With HTML read and a PNG missing, the result is
  // partial_formats and names the PNG type.
  if (any_flavor) {
    out.fidelity = out.missing_types.empty() ? Fidelity::original_formats : Fidelity::partial_formats;
    return out;
  }
  // No flavor could be read, so the empty items are dropped for the plain text, while the missing
  // types are still reported. This text is marked partial_formats, not plain, because a snapshot
  // was asked for.
  if (content.text) return plain_text(*content.text, Fidelity::partial_formats, std::move(out.missing_types));
  // Nothing to put back: writing the empty items would only clear the
  // pasteboard of whatever the user had there, so this is refused too when
  // every format was unavailable or too large.
  return fail("No content to copy");
}

}  // namespace tessaron::replay
