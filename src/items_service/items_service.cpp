// The items service's start: the device id, opening the store, and the
// classifier of new items.
#include "tessaron/items_service/items_service.hpp"

#include <fmt/format.h>

#include "tessaron/files/files.hpp"
#include "tessaron/classify/classify.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/text/trim.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_service {

namespace fs = std::filesystem;
using items_store_sqlite::OpenOptions;
using items_store_sqlite::SqliteItemStore;

namespace {

// A device id is stamped into every revision, so it must be one line of
// printable text.
bool usable_device_id(std::string_view id) {
  if (id.empty() || !text::is_valid_utf8(id)) return false;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const char32_t cp = text::next_code_point(id, pos);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> read_or_create_device_id(const fs::path& data_dir) {
  const fs::path path = data_dir / kDeviceIdFile;
  auto content = files::read_file_if_exists(path);
  if (!content) return std::unexpected(fmt::format("Could not read the device id: {}", content.error().message()));
  if (*content) {
    const std::string_view trimmed = text::trim(**content);
    if (usable_device_id(trimmed)) {
      (void)files::tighten_file(path);  // a failure leaves the folder's own protection
      return std::string(trimmed);
    }
  }
  std::string id = text::random_id();
  if (auto written = files::write_atomically(path, id, files::kOwnerOnly); !written) {
    return std::unexpected(fmt::format("Could not read the device id: {}", written.error().code.message()));
  }
  return id;
}

std::expected<LocalItems, std::string> LocalItems::open(const fs::path& data_dir,
                                                        std::shared_ptr<const items_store_sqlite::Classifier> classifier,
                                                        std::shared_ptr<const items_store_sqlite::Clock> clock) {
  // The folder is the program's alone (0700, never a link), so the copies
  // and settings inside are the user's only whatever their own modes.
  if (auto owned = files::own_private_dir(data_dir); !owned) {
    return std::unexpected(fmt::format("Could not create the item store directory: {}", owned.error()));
  }
  auto device_id = read_or_create_device_id(data_dir);
  if (!device_id) return std::unexpected(device_id.error());
  OpenOptions options;
  options.device_id = *device_id;
  if (clock) options.clock = std::move(clock);
  options.classifier = std::move(classifier);
  fs::path database_path = data_dir / SqliteItemStore::kFileName;
  // The readers open the file the writer has made current.
  auto store = SqliteItemStore::open(database_path, options);
  if (!store) return std::unexpected(fmt::format("Could not open the item store: {}", store.error().text()));
  auto readers = Readers::open(database_path, options);
  if (!readers) return std::unexpected(fmt::format("Could not open the item store: {}", readers.error().text()));
  return LocalItems(std::move(*device_id), std::move(database_path), std::make_shared<Store>(std::move(*store)),
                    std::move(*readers));
}

std::optional<items_store_sqlite::Classification> DesktopClassifier::classify(
    const items_store_sqlite::ClassifyInput& input) const {
  classify::ClassifyInput request;
  request.text = input.text;
  request.image = input.image;
  request.file_count = input.file_count;
  auto verdict = classify::determine_item_type(request);
  if (!verdict) return std::nullopt;
  auto type = items_store_sqlite::parse_item_type(verdict->kind);
  if (!type) return std::nullopt;
  return items_store_sqlite::Classification{*type, verdict->sub_type};
}

}  // namespace tessaron::items_service
