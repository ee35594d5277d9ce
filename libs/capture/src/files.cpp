/*
 * Copies the files named by a pasteboard into a capture folder, within limits on size and number,
 * and counts by reason what was left out. The path collector first removes duplicates and caps the
 * list. The staging function then takes each path in order: it derives a name, opens the source,
 * checks its size, copies it under a random id and records it. A path that fails is counted and
 * skipped, so one bad file does not stop the others.
 */
#include "tessaron/capture/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "tessaron/files/names.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::capture {

namespace fs = std::filesystem;

nlohmann::ordered_json to_json(const Skipped& skipped) {
  nlohmann::ordered_json out;
  out["tooLarge"] = skipped.too_large;
  out["tooMany"] = skipped.too_many;
  out["notFiles"] = skipped.not_files;
  out["unreadable"] = skipped.unreadable;
  return out;
}

// Clamping b first keeps the 64-bit sum from wrapping. For a = 1 and b = 2^40, b becomes
// 0xFFFFFFFF, the sum 0x100000000, and the result 0xFFFFFFFF.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t sum = std::uint64_t{a} + std::min(b, kMax);
  return static_cast<std::uint32_t>(std::min(sum, kMax));
}

void PathCollector::push(fs::path path) {
  // Tested before the limit, so a path already held is not overflow even when the list is full. A
  // refused path is not remembered and counts again each time it is pushed.
  if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) return;
  if (paths_.size() < kMaxCollectedPaths) {
    paths_.push_back(std::move(path));
  } else {
    add_overflow(1);
  }
}

OpenFile::~OpenFile() {
  // A negative descriptor stands for an object that owns nothing.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenFile, OpenFailure> open_regular(const fs::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang; with it the open returns and
  // the type check below refuses the FIFO. O_CLOEXEC keeps the descriptor out of programs started
  // meanwhile. Symbolic links are followed, so the target's type counts.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OpenFailure::unreadable);
  // Takes ownership before the first check, so the early returns close the descriptor.
  OpenFile file(fd);
  struct stat status {};
  // Asks about the open descriptor, not the path, so the type and size belong to the file that
  // will be read even if the path is replaced meanwhile.
  if (::fstat(fd, &status) != 0) return std::unexpected(OpenFailure::unreadable);
  if (!S_ISREG(status.st_mode)) return std::unexpected(OpenFailure::not_regular);
  file.size = static_cast<std::uint64_t>(status.st_size);
  return file;
}

namespace {

// The last path component's name as text, or none for a path that ends in
// no file name ("/", "a/", "a/..", ".").
std::optional<std::string> file_name_of(const fs::path& path) {
  const std::string& native = path.native();
  // Tested on the raw text, so "a/" is refused by its ending whatever filename() makes of it.
  if (native.empty() || native.back() == '/') return std::nullopt;
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Bytes that are not UTF-8 become U+FFFD.
  return text::to_valid_utf8(name.native());
}

enum class CopyOutcome { copied, too_large, failed };

// Copies at most limit + 1 bytes; `copied` is the number written.
CopyOutcome copy_bounded(int from, int to, std::uint64_t limit, std::uint64_t& copied) {
  std::array<char, 65536> buffer{};
  copied = 0;
  for (;;) {
    // Asks for one byte beyond the limit, which reveals a source that grew after its size was
    // taken. With limit 2 and 3 bytes to read, copied becomes 3 and the outcome is too_large; with
    // limit 0 an empty file reads 0 bytes and is copied.
    const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), limit + 1 - copied);
    if (wanted == 0) return CopyOutcome::too_large;
    ssize_t n = ::read(from, buffer.data(), static_cast<std::size_t>(wanted));
    if (n < 0) {
      if (errno == EINTR) continue;
      return CopyOutcome::failed;
    }
    if (n == 0) return CopyOutcome::copied;
    std::size_t written = 0;
    // A write may accept fewer bytes than asked, so the rest of the buffer is offered again until
    // all of it is out.
    while (written < static_cast<std::size_t>(n)) {
      ssize_t w = ::write(to, buffer.data() + written, static_cast<std::size_t>(n) - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        return CopyOutcome::failed;
      }
      written += static_cast<std::size_t>(w);
    }
    copied += static_cast<std::uint64_t>(n);
    if (copied > limit) return CopyOutcome::too_large;
  }
}

}  // namespace

// The capture folder must exist already. Of each path exactly one thing happens: it becomes a
// staged file or it raises one of the four skipped counts by 1.
Staged stage_into(const fs::path& capture_folder, std::span<const fs::path> paths, std::uint64_t byte_budget,
                  std::size_t file_maximum) {
  // A caller can tighten the limits but not raise them above the constants.
  byte_budget = std::min(byte_budget, kMaxStagedBytes);
  file_maximum = std::min(file_maximum, kMaxStagedFiles);
  std::uint64_t used = 0;
  Staged staged;
  Skipped& skipped = staged.skipped;
  for (const fs::path& path : paths) {
    // Compares files staged, not paths tried, so skipped paths take no place. Once the maximum is
    // reached, the remaining paths count as too many without being looked at, even folders.
    if (staged.files.size() >= file_maximum) {
      skipped.too_many = saturating_add(skipped.too_many, 1);
      continue;
    }
    auto name = file_name_of(path);
    if (!name) {
      skipped.not_files = saturating_add(skipped.not_files, 1);
      continue;
    }
    // The id serves as both asset id and file name in the folder, so sources with equal names do
    // not collide.
    std::string asset_id = text::random_id();
    fs::path destination = capture_folder / asset_id;
    auto source = open_regular(path);
    if (!source) {
      if (source.error() == OpenFailure::not_regular) {
        skipped.not_files = saturating_add(skipped.not_files, 1);
      } else {
        skipped.unreadable = saturating_add(skipped.unreadable, 1);
      }
      continue;
    }
    const std::uint64_t left = byte_budget > used ? byte_budget - used : 0;
    // The tighter of the limit for one file and what is left of the budget: with a budget of 2 and
    // 1 byte used, a 2-byte file is too large.
    const std::uint64_t limit = std::min(kMaxFileBytes, left);
    // Refuses by the known size before a destination is created. The copy enforces the same limit
    // again on the bytes it really reads.
    if (source->size > limit) {
      skipped.too_large = saturating_add(skipped.too_large, 1);
      continue;
    }
    // The copy is the user's alone, whatever the mode of the file it copies.
    int out_fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes the open fail if the name exists, so a staged file is not overwritten. A
    // destination that cannot be created is counted with the unreadable ones.
    if (out_fd < 0) {
      skipped.unreadable = saturating_add(skipped.unreadable, 1);
      continue;
    }
    std::uint64_t copied = 0;
    CopyOutcome outcome;
    {
      // The inner block closes the destination before the code below removes it or records it.
      OpenFile out(out_fd);
      outcome = copy_bounded(source->fd(), out.fd(), limit, copied);
    }
    if (outcome != CopyOutcome::copied) {
      std::error_code ignored;
      // Takes away the partial copy, so the folder does not keep a file that the result does not
      // list.
      fs::remove(destination, ignored);
      if (outcome == CopyOutcome::too_large) {
        skipped.too_large = saturating_add(skipped.too_large, 1);
      } else {
        skipped.unreadable = saturating_add(skipped.unreadable, 1);
      }
      continue;
    }
    std::string display = files::sanitize_file_name(*name);
    // Records the bytes copied, not the earlier size, as the source may have shrunk in between.
    // The type is guessed from the cleaned name, the one that is stored.
    staged.files.push_back({display, guess_mime_type(display), copied, asset_id});
    staged.local_assets.emplace(asset_id, asset_id);
    // Charged after success alone, so a failed copy leaves the budget to the paths that follow.
    used += copied;
  }
  return staged;
}

// Goes by the name alone and does not look at the content.
std::optional<std::string> guess_mime_type(std::string_view name) {
  // Keys must be lower case, because the extension is lowered before the comparison. The array
  // size is written out, so a new entry needs a higher number to compile.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 64> kTypes = {{
      {"7z", "application/x-7z-compressed"}, {"aac", "audio/aac"}, {"avi", "video/x-msvideo"},
      {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"bz2", "application/x-bzip2"}, {"c", "text/x-c"},
      {"css", "text/css"}, {"csv", "text/csv"}, {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"eml", "message/rfc822"}, {"epub", "application/epub+zip"}, {"flac", "audio/flac"}, {"gif", "image/gif"},
      {"gz", "application/gzip"}, {"heic", "image/heic"}, {"htm", "text/html"}, {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"}, {"ics", "text/calendar"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"},
      {"js", "text/javascript"}, {"json", "application/json"}, {"key", "application/vnd.apple.keynote"},
      {"m4a", "audio/mp4"}, {"md", "text/markdown"}, {"mid", "audio/midi"}, {"mjs", "text/javascript"},
      {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"},
      {"mpeg", "video/mpeg"}, {"numbers", "application/vnd.apple.numbers"}, {"odp", "application/vnd.oasis.opendocument.presentation"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"}, {"odt", "application/vnd.oasis.opendocument.text"},
      {"oga", "audio/ogg"}, {"ogg", "audio/ogg"}, {"ogv", "video/ogg"}, {"otf", "font/otf"},
      {"pages", "application/vnd.apple.pages"}, {"pdf", "application/pdf"}, {"png", "image/png"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"rar", "application/vnd.rar"}, {"rtf", "application/rtf"}, {"svg", "image/svg+xml"},
      {"tar", "application/x-tar"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"ttf", "font/ttf"},
      {"tsv", "text/tab-separated-values"}, {"txt", "text/plain"}, {"wav", "audio/wav"}, {"webm", "video/webm"},
      {"webp", "image/webp"}, {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}, {"xml", "application/xml"},
      {"zip", "application/zip"},
  }};
  const std::size_t dot = name.rfind('.');
  // No type for "noext", ".png" (the dot only hides the file) or "a." (nothing after the dot). The
  // last dot decides, so "a.tar.gz" is looked up as "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  // Lowers ASCII letters by hand, which keeps the result independent of the locale.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return std::string(type);
  return std::nullopt;
}

}  // namespace tessaron::capture
