/*
 * Locates the clipboard folders, makes them private, clears out what has grown too old in them and
 * reports files that a capture left out. The two prune functions walk one folder level and share
 * age_of() for the age test, but differ in what they may delete: one takes single files, the other
 * whole folders chosen by name. Trouble with one entry does not end a walk, while an error in
 * reading the folder itself is returned.
 */
#include "tessaron/clipboard_folder/clipboard_folder.hpp"

#include <fmt/format.h>

#include "tessaron/app/events.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/text/random_id.hpp"

namespace tessaron::clipboard_folder {

std::expected<std::filesystem::path, std::string> clipboard_root(const app::AppHandle& app) {
  auto data = app.paths().app_data_dir();
  if (!data) return std::unexpected(fmt::format("App data directory is unavailable: {}", data.error()));
  return *data / "clipboard";
}

namespace fs = std::filesystem;

namespace {

// Fractions of a second are cut off, which favours keeping: with a limit of 86,400 s, an entry
// aged 86,400.9 s counts as 86,400 and stays, and one of 86,401 s goes.
std::chrono::seconds age_of(fs::file_time_type modified, std::chrono::system_clock::time_point now) {
  auto modified_system = std::chrono::file_clock::to_sys(modified);
  if (modified_system >= now) return std::chrono::seconds(0);
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified_system);
}

// The name is what separates a capture folder from its neighbours before remove_all() is called. A
// folder added beside them that must survive needs a name that fails this test.
bool is_capture_id(const std::string& name) {
  return name.size() == text::kIdLength &&
         name.find_first_not_of(text::kIdAlphabet) == std::string::npos;
}

}  // namespace

fs::path staging_dir(const fs::path& app_data_dir) { return app_data_dir / "clipboard" / "staging"; }

std::expected<void, std::string> ensure(const fs::path& path) { return files::own_private_dir(path); }

std::expected<std::size_t, std::string> prune(const fs::path& path, std::chrono::seconds max_age,
                                              std::chrono::system_clock::time_point now) {
  auto log = platform::log::logger("tessaron::staging");
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return std::unexpected(error.message());
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path entry = it->path();
    std::error_code entry_error;
    // Looks at the entry itself and does not follow a link, so a link to an old regular file is
    // not mistaken for one.
    auto status = fs::symlink_status(entry, entry_error);
    if (entry_error) {
      log->warn("Could not inspect a staged file: {}", entry_error.message());
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    auto modified = fs::last_write_time(entry, entry_error);
    if (entry_error) continue;
    if (age_of(modified, now) <= max_age) continue;
    if (fs::remove(entry, entry_error)) {
      ++removed;
    } else if (entry_error) {
      log->warn("Could not remove a stale staged file: {}", entry_error.message());
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop can finish as if all
  // entries were seen. This check is what tells the two apart; the count so far is then given up.
  if (error) return std::unexpected(error.message());
  return removed;
}

std::expected<std::size_t, std::string> prune_capture_folders(const fs::path& clipboard_root,
                                                              std::chrono::seconds max_age,
                                                              std::chrono::system_clock::time_point now) {
  auto log = platform::log::logger("tessaron::staging");
  std::error_code error;
  if (!fs::exists(clipboard_root, error)) return std::size_t{0};
  fs::directory_iterator it(clipboard_root, error);
  if (error) return std::unexpected(error.message());
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path entry = it->path();
    if (!is_capture_id(entry.filename().string())) continue;
    std::error_code entry_error;
    auto status = fs::symlink_status(entry, entry_error);
    if (entry_error || !fs::is_directory(status)) continue;
    // This is the folder's own time, which moves when an entry is added to or removed from it, not
    // when a file inside is rewritten.
    auto modified = fs::last_write_time(entry, entry_error);
    if (entry_error || age_of(modified, now) <= max_age) continue;
    fs::remove_all(entry, entry_error);
    if (entry_error) {
      log->warn("Could not remove an old capture folder: {}", entry_error.message());
    } else {
      ++removed;
    }
  }
  if (error) return std::unexpected(error.message());
  return removed;
}

void report_skipped(app::AppHandle& app, const capture::Skipped& skipped) {
  if (!skipped.any()) return;
  if (auto sent = app.emit(app::event_name(app::EventKind::file_skipped), capture::to_json(skipped)); !sent) {
    platform::log::logger("tessaron::file_transfer")->error("Skipped files event failed: {}", sent.error());
  }
}

}  // namespace tessaron::clipboard_folder
