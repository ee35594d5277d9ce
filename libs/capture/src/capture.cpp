/*
 * Turns the present pasteboard content into a capture: a private folder of staged files plus the
 * record that describes them. The main function refuses empty and concealed content, stores the
 * raw bytes of each representation as an asset, lets the format registry derive fields from them,
 * validates the result, then copies in the files that file URLs point to. One budget object runs
 * through all items, so they share the limits on formats, raw bytes and asset bytes. The
 * pasteboard can change at any moment, so its change count is compared with the expected one
 * before, between and after the slow steps. Until the record is complete, a guard deletes the
 * folder on each return.
 */
#include "tessaron/capture/capture.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tessaron/snapshot/validate.hpp"
#include "tessaron/snapshot/derived_budget.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "tessaron/snapshot/format_helpers.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/text/utf.hpp"
#include "tessaron/url/encoding.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::capture {

// One exact, case-sensitive match is enough. An empty list counts as not concealed.
bool types_are_concealed(std::span<const std::string> types) {
  for (const std::string& type : types) {
    if (std::find(kConcealedMarkers.begin(), kConcealedMarkers.end(), type) != kConcealedMarkers.end()) return true;
  }
  return false;
}

// Looks at the pasteboard's own type list. The capture function also tests the types of each item,
// since a marker may sit on one item.
bool clipboard_is_concealed(platform::PasteboardContents& pasteboard) {
  auto types = pasteboard.types();
  return types_are_concealed(types);
}

}  // namespace tessaron::capture

namespace tessaron::capture {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Keeps the key in the output with a null value when the optional is empty, so a reader finds the
// same keys in each record.
template <class T, class F>
Json or_null(const std::optional<T>& value, F&& write) {
  return value ? Json(write(*value)) : Json(nullptr);
}

// Subtraction that stops at 0. With unsigned numbers 10 - 12 would wrap to a huge allowance; here
// left_of(10, 12) is 0.
std::uint64_t left_of(std::uint64_t limit, std::uint64_t used) { return used >= limit ? 0 : limit - used; }

// Removes the capture folder on every way out that does not keep it.
class FolderGuard {
 public:
  explicit FolderGuard(fs::path folder) : folder_(std::move(folder)) {}
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  ~FolderGuard() {
    if (armed_) {
      std::error_code ignored;
      // The overload with an error code is needed: a throw from a destructor would end the
      // program.
      fs::remove_all(folder_, ignored);
    }
  }
  void keep() { armed_ = false; }

 private:
  fs::path folder_;
  bool armed_ = true;
};

// The URLs of a file-URL representation: one URL, or a URI list (one per
// line, "#" lines are comments).
std::vector<std::string_view> split_uri_list(std::string_view text) {
  // The views point into the caller's text, which must outlive them. For example "a\r\n#b\n\nc"
  // gives "a" and "c": the carriage return is cut, the comment and the blank line are dropped.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Then substr has already taken the rest, and the whole text
    // is consumed so that the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    out.push_back(line);
  }
  return out;
}

}  // namespace

Json to_json(const CapturedSourceWebsite& website) {
  Json out;
  out["origin"] = website.origin;
  out["icon"] = or_null(website.icon, [](const std::string& s) { return s; });
  return out;
}

Json to_json(const CapturedClipboard& record) {
  Json out;
  auto text = [](const std::string& s) { return s; };
  out["text"] = or_null(record.text, text);
  out["image"] = or_null(record.image, text);
  out["richContent"] = or_null(record.rich_content, [](const snapshot::RichClipboardContent& c) { return snapshot::to_json(c); });
  out["captureId"] = or_null(record.capture_id, text);
  // Starts as an object because a default value would be written as null; with no assets the
  // output is {}.
  Json assets = Json::object();
  for (const auto& [id, file] : record.local_assets) assets[id] = file;
  out["localAssets"] = std::move(assets);
  out["sourceApp"] = or_null(record.source_app, [](const SourceApp& a) { return snapshot::to_json(a); });
  out["sourceWebsite"] = or_null(record.source_website, [](const CapturedSourceWebsite& w) { return to_json(w); });
  out["files"] = or_null(record.files,
                         [](const std::vector<ItemFile>& list) { return snapshot::files_to_json(list); });
  return out;
}

std::optional<fs::path> file_url_path(std::string_view text) {
  auto parsed = url::try_parse(text);
  if (!parsed || parsed->scheme() != "file") return std::nullopt;
  if (!parsed->hostname().empty() && parsed->hostname() != "localhost") return std::nullopt;
  std::string path = url::percent_decode(parsed->pathname());
  // An encoded %00 becomes a real NUL after decoding, and system calls would end the path there
  // and open a different file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(path);
}

// Gathers paths over all the items, not just those within the item limit of the capture. The limit
// here is on URLs examined, and what lies beyond it is reported through the collector's overflow.
PathCollector collect_file_paths(std::span<const std::unique_ptr<platform::PasteboardItem>> items) {
  PathCollector collector;
  std::size_t examined = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (examined >= kMaxFileUrlItems) {
      // Past the URLs examined, each further item counts once.
      collector.add_overflow(items.size() - i);
      break;
    }
    auto data = items[i]->data(kFileUrlType, kMaxRepresentationBytes);
    // An item without readable text adds nothing to the count of examined URLs or to the overflow.
    if (!data || !data->bytes || !text::is_valid_utf8(*data->bytes)) continue;
    for (std::string_view url : split_uri_list(*data->bytes)) {
      // Goes on instead of leaving the loop, so each URL left in this list is counted as overflow.
      if (examined >= kMaxFileUrlItems) {
        collector.add_overflow(1);
        continue;
      }
      // Counted before the URL is parsed, so URLs that turn out to be unusable also use up the
      // limit and a long list of them cannot cost unbounded work.
      ++examined;
      auto path = file_url_path(url);
      if (path && path->is_absolute()) collector.push(std::move(*path));
    }
  }
  return collector;
}

// Decides the fate of one representation and returns it in two shapes: a flavor with the bytes for
// deriving fields, and a format entry with the asset id for the record. Exceeded limits and
// missing data are ordinary statuses; an error comes back only when saving the asset fails, and
// that ends the whole capture.
std::expected<std::pair<snapshot::Flavor, snapshot::CapturedFormat>, std::string> stage_raw_flavor(
    const fs::path& capture_folder, std::string_view type, bool has_data, std::uint64_t length,
    std::optional<std::string> bytes, CaptureBudget& budget, std::vector<snapshot::ClipboardAsset>& assets,
    snapshot::LocalAssets& local_assets) {
  snapshot::FormatStatus status = snapshot::FormatStatus::too_large;
  std::optional<std::string> asset_id;
  if (budget.formats < kMaxFormats) {
    // The slot is used up whatever the outcome, so unavailable and oversized representations count
    // toward the format limit too.
    ++budget.formats;
    if (!has_data) {
      status = snapshot::FormatStatus::unavailable;
    } else if (length > kMaxRepresentationBytes || length > left_of(kMaxRawBytes, budget.raw_bytes)) {
      status = snapshot::FormatStatus::too_large;
    } else {
      // The raw budget is charged first and given back on the two branches that store nothing, so
      // after a normal return it holds the bytes of captured formats alone.
      budget.raw_bytes += length;
      if (assets.size() >= snapshot::kMaxAssets || length > left_of(kMaxAssetBytes, budget.asset_bytes)) {
        budget.raw_bytes -= length;
        status = snapshot::FormatStatus::too_large;
      } else if (!bytes) {
        budget.raw_bytes -= length;
        status = snapshot::FormatStatus::unavailable;
      } else {
        auto saved = snapshot::save_asset(capture_folder, assets, local_assets, snapshot::AssetKind::native,
                                                       snapshot::kNativeContentType, *bytes, budget.asset_bytes);
        if (!saved) return std::unexpected(saved.error());
        asset_id = std::move(*saved);
        status = snapshot::FormatStatus::captured;
      }
    }
  }
  snapshot::Flavor flavor{std::string(type), std::nullopt, status};
  // The bytes are moved out last, because save_asset has to read them before.
  if (status == snapshot::FormatStatus::captured) flavor.bytes = std::move(bytes);
  snapshot::CapturedFormat format{std::string(type), status, std::move(asset_id)};
  return std::pair{std::move(flavor), std::move(format)};
}

// An empty result means there is nothing to capture: no items, a concealed marker, a changed count
// or no representation that could be stored. An error string means that a step failed. The caller
// passes the change count for which it determined the source application, so that both describe
// the same copy.
CaptureResult capture_snapshot_with_skipped(platform::PasteboardContents& pasteboard, const fs::path& clipboard_root,
                                            const snapshot::FormatRegistry& registry, std::int64_t expected_change_count,
                                            std::optional<SourceApp> source_app) {
  auto items = pasteboard.items();
  if (items.empty()) return std::nullopt;
  if (pasteboard.change_count() != expected_change_count) return std::nullopt;
  // Both marker tests come before the staging folder is created, so content marked as concealed is
  // turned away before its data is read or written.
  if (clipboard_is_concealed(pasteboard)) return std::nullopt;
  for (const auto& item : items) {
    if (types_are_concealed(item->types())) return std::nullopt;
  }

  const std::string capture_id = text::random_id();
  const fs::path folder = clipboard_root / capture_id;
  std::error_code error = tessaron::files::create_private_dirs(folder);
  if (error)
    return std::unexpected(fmt::format("Unable to create clipboard staging directory: {}",
                                       tessaron::files::disk_full_text(error.value(), clipboard_root).value_or(error.message())));
  // Created once the folder exists. From here on a plain return is enough to clean up, including
  // the error returns inside the loop.
  FolderGuard guard(folder);

  PathCollector paths = collect_file_paths(items);

  CaptureBudget budget;
  std::vector<snapshot::ClipboardAsset> assets;
  snapshot::LocalAssets local_assets;
  std::vector<snapshot::RichClipboardItem> rich_items;
  std::vector<std::string> texts;
  bool any_captured = false;
  const std::size_t item_count = std::min(items.size(), kMaxItems);
  for (std::size_t i = 0; i < item_count; ++i) {
    platform::PasteboardItem& item = *items[i];
    std::vector<snapshot::Flavor> flavors;
    std::vector<snapshot::CapturedFormat> formats;
    for (const std::string& type : item.types()) {
      // Types past the format limit are left out of the record altogether, with no entry to say
      // so.
      if (budget.formats >= kMaxFormats) break;
      // Skipped before staging, so such a type takes no format slot. The type name goes into the
      // record as text.
      if (!text::is_valid_utf8(type)) continue;
      // Asks for no more than could still be kept. If 5 raw bytes remain of the total, the bound
      // is 5, even when the limit for one representation is far higher.
      const std::uint64_t bound = std::min(kMaxRepresentationBytes, left_of(kMaxRawBytes, budget.raw_bytes));
      auto data = item.data(type, bound);
      std::optional<std::string> bytes;
      std::uint64_t length = 0;
      if (data) {
        // The reported length is passed on even when it exceeds the bound and the bytes are
        // dropped. That is how stage_raw_flavor can tell "too large" from "unavailable".
        length = data->length;
        if (length <= bound) bytes = std::move(data->bytes);
      }
      auto staged = stage_raw_flavor(folder, type, data.has_value(), length, std::move(bytes), budget, assets,
                                     local_assets);
      if (!staged) return std::unexpected(staged.error());
      any_captured = any_captured || staged->second.status == snapshot::FormatStatus::captured;
      flavors.push_back(std::move(staged->first));
      formats.push_back(std::move(staged->second));
    }

    // Runs parallel to flavors and includes those without bytes, so the registry also sees types
    // that were offered but not stored.
    std::vector<std::string> type_names;
    type_names.reserve(flavors.size());
    for (const auto& flavor : flavors) type_names.push_back(flavor.type);
    snapshot::DerivedFields derived;
    auto handled = snapshot::capture_item(registry, type_names, flavors, folder, assets, local_assets, derived);
    if (!handled) return std::unexpected(handled.error());
    // capture_item works on the same asset list, so the total is summed again from the list before
    // the next item is measured against it.
    budget.asset_bytes = 0;
    for (const auto& asset : assets) budget.asset_bytes += asset.byte_length;

    auto rich = snapshot::item_from_derived(std::move(formats), std::move(derived), budget.text_bytes);
    // The text is copied here because the item is moved into the list on the next line.
    if (rich.text && !rich.text->empty()) texts.push_back(*rich.text);
    rich_items.push_back(std::move(rich));
  }

  // If the count moved while the representations were read, they may come from two different
  // copies, so the capture is dropped.
  if (pasteboard.change_count() != expected_change_count) return std::nullopt;
  if (!any_captured) return std::nullopt;

  snapshot::RichClipboardContent content;
  content.version = 1;
  content.platform = json::kCapturePlatform;
  content.items = std::move(rich_items);
  // Copied, not moved: the byte total and the file maximum below are still worked out from this
  // list.
  content.assets = assets;
  content.text_edited = false;
  if (auto valid = snapshot::validate_snapshot(content); !valid) return std::unexpected(valid.error());

  std::uint64_t asset_total = 0;
  for (const auto& asset : assets) asset_total += asset.byte_length;
  // Assets and copied files share one limit on the number of files, so with 3 assets stored, 3
  // fewer files may be staged.
  const std::size_t file_maximum = assets.size() >= kMaxStagedFiles ? 0 : kMaxStagedFiles - assets.size();
  Staged staged =
      stage_into(folder, paths.paths(), left_of(kMaxStagedBytes, asset_total), file_maximum);
  // Paths the collector refused were not handed to stage_into, so its count lacks them.
  staged.skipped.too_many = saturating_add(staged.skipped.too_many, paths.overflow());

  // Copying files can take long, so the count is compared once more before the record is built.
  if (pasteboard.change_count() != expected_change_count) return std::nullopt;

  Capture capture;
  CapturedClipboard& record = capture.record;
  // Without any text the field stays empty instead of holding "". Two items "a" and "b" give
  // "a\n\nb".
  if (!texts.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) joined += "\n\n";
      joined += texts[i];
    }
    record.text = std::move(joined);
  }
  record.rich_content = std::move(content);
  record.capture_id = capture_id;
  record.local_assets = std::move(local_assets);
  for (const auto& [id, file] : staged.local_assets) record.local_assets.emplace(id, file);
  record.source_app = std::move(source_app);
  // An empty list is recorded as no files at all; the skipped counts still tell what was left out.
  if (!staged.files.empty()) record.files = std::move(staged.files);
  capture.skipped = staged.skipped;
  // Has to come after the last return that gives up the capture. Placed earlier, such a return
  // would leave an unreferenced folder behind.
  guard.keep();
  return capture;
}

}  // namespace tessaron::capture
