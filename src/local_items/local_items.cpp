/*
 * Opens the item store inside a data folder and adapts the desktop's type detection to the form
 * the store takes. Opening runs in a fixed order: the folder is made, the device id is read from
 * its file or created there, and the database is opened with that id among its options. The first
 * step that fails ends the sequence, and its error text goes back to the caller. The id file is
 * replaced through a temporary file and a rename, so a reader finds either the old content or the
 * new.
 */
#include "tessaron/local_items/local_items.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "tessaron/item-classify/item_classify.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/text/trim.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::local_items {

namespace fs = std::filesystem;
using items_store_sqlite::OpenOptions;
using items_store_sqlite::SqliteItemStore;

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// A device id is stamped into every revision, so it must be one line of
// printable text.
bool usable_device_id(std::string_view id) {
  // The UTF-8 check comes first so that the loop decodes only well-formed sequences.
  if (id.empty() || !text::is_valid_utf8(id)) return false;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const char32_t cp = text::next_code_point(id, pos);
    // Code points are compared, not bytes: C2 85 decodes to U+0085 and is refused as a control
    // character, while a space (0x20) passes. U+2028 and U+2029 are the Unicode line and paragraph
    // separators.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) return false;
  }
  return true;
}

// Writes `content` to `path` through a temporary file in the same folder, so
// that the file is never seen half-written.
std::expected<void, std::string> write_private_file(const fs::path& path, std::string_view content) {
  // The same folder keeps both names on one file system, which rename requires.
  const fs::path tmp = path.parent_path() / (path.filename().string() + ".tmp-" + text::random_id(8));
  // O_EXCL fails rather than reuse a file that already has this name; mode 0600 gives access to
  // the owner alone.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::size_t written = 0;
  // One write may take only part of the content: with 4 of 10 bytes written, the next call starts
  // at offset 4 and asks for 6.
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(errno_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(error));
  }
  // Replaces an existing file in one step.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(error));
  }
  return {};
}

// The whole file, none when it does not exist, or the error text.
std::expected<std::optional<std::string>, std::string> read_existing(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as absent. Any other failure, such as a denied permission, is an
    // error, so the caller does not replace an id it merely could not read.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(errno_text(errno));
  }
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(errno_text(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>{std::move(content)};
}

}  // namespace

std::expected<std::string, std::string> read_or_create_device_id(const fs::path& data_dir) {
  const fs::path path = data_dir / kDeviceIdFile;
  auto content = read_existing(path);
  if (!content) return std::unexpected(fmt::format("Could not read the device id: {}", content.error()));
  if (*content) {
    const std::string_view trimmed = text::trim(**content);
    // An unusable id falls through and is overwritten by a new one.
    if (usable_device_id(trimmed)) return std::string(trimmed);
  }
  std::string id = text::random_id();
  if (auto written = write_private_file(path, id); !written) {
    return std::unexpected(fmt::format("Could not read the device id: {}", written.error()));
  }
  return id;
}

std::expected<LocalItems, std::string> LocalItems::open(const fs::path& data_dir,
                                                        std::shared_ptr<const items_store_sqlite::Classifier> classifier,
                                                        std::shared_ptr<const items_store_sqlite::Clock> clock) {
  if (auto ec = items_store_sqlite::create_private_dirs(data_dir)) {
    return std::unexpected(fmt::format("Could not create the item store directory: {}", ec.message()));
  }
  auto device_id = read_or_create_device_id(data_dir);
  if (!device_id) return std::unexpected(device_id.error());
  OpenOptions options;
  // Copied, since the id is moved into the result at the end.
  options.device_id = *device_id;
  // Without a clock from the caller, the one OpenOptions starts with stays.
  if (clock) options.clock = std::move(clock);
  options.classifier = std::move(classifier);
  fs::path database_path = data_dir / SqliteItemStore::kFileName;
  auto store = SqliteItemStore::open(database_path, std::move(options));
  if (!store) return std::unexpected(fmt::format("Could not open the item store: {}", store.error().text()));
  return LocalItems(std::move(*device_id), std::move(database_path), std::make_shared<Store>(std::move(*store)));
}

// Gives no classification in two cases: the detector reaches no verdict, or it names a kind that
// the store's parser does not accept.
std::optional<items_store_sqlite::Classification> DesktopClassifier::classify(
    const items_store_sqlite::ClassifyInput& input) const {
  item_classify::ClassifyInput request;
  request.text = input.text;
  request.image = input.image;
  request.file_count = input.file_count;
  auto verdict = item_classify::determine_item_type(request);
  if (!verdict) return std::nullopt;
  auto type = items_store_sqlite::parse_item_type(verdict->kind);
  if (!type) return std::nullopt;
  return items_store_sqlite::Classification{*type, verdict->sub_type};
}

}  // namespace tessaron::local_items
