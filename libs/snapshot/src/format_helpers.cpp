#include "tessaron/snapshot/format_helpers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tessaron/files/files.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::snapshot {

namespace {

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // A full disk is named with the capture folder, so that the user is told
  // where room is missing; other errors keep the system's text.
  auto failure = [&path] {
    const int error = errno;
    return std::unexpected("Unable to stage clipboard asset: " +
                           files::disk_full_text(error, path.parent_path()).value_or(std::system_category().message(error)));
  };
  // What was copied is the user's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return failure();
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return failure();
  return {};
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_html_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Case-insensitive search for an ASCII needle.
std::size_t find_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from;
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(haystack[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> save_asset(const std::filesystem::path& capture_folder,
                                                   std::vector<ClipboardAsset>& assets,
                                                   LocalAssets& local_assets, AssetKind kind,
                                                   std::string_view content_type, std::string_view bytes,
                                                   std::uint64_t& asset_bytes) {
  const std::uint64_t size = bytes.size();
  const std::uint64_t room = asset_bytes > kMaxTotalAssetBytes ? 0 : kMaxTotalAssetBytes - asset_bytes;
  if (size > kMaxAssetBytes || assets.size() >= kMaxAssets || size > room) {
    return std::unexpected(std::string("Clipboard asset limit exceeded"));
  }
  std::string id = text::random_id();
  if (auto ok = write_file(capture_folder / id, bytes); !ok) return std::unexpected(ok.error());
  assets.push_back({id, kind, std::string(content_type), size});
  asset_bytes += size;
  local_assets[id] = id;
  return id;
}

bool preview_fits(const CaptureContext& context, std::uint64_t size) noexcept {
  return size <= kMaxAssetBytes && context.assets.size() < kMaxAssets &&
         context.asset_bytes <= kMaxTotalAssetBytes && size <= kMaxTotalAssetBytes - context.asset_bytes;
}

SavedPreview save_preview(CaptureContext& context, std::string_view png) {
  if (!preview_fits(context, png.size())) return {PreviewOutcome::not_fitting, {}};
  auto id = save_asset(context.capture_folder, context.assets, context.local_assets, AssetKind::preview,
                       kPreviewContentType, png, context.asset_bytes);
  if (!id) {
    context.error_slot = id.error();
    return {PreviewOutcome::failed, {}};
  }
  context.derived.images.push_back(*id);
  return {PreviewOutcome::saved, std::move(*id)};
}

std::string strip_markup(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  for (char c : html) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> decode_plain_text(std::string_view type, std::string_view bytes) {
  if (type == "public.text" || type == "NSStringPboardType" || type == "public.utf8-plain-text") {
    if (!text::is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  if (type == "public.utf16-plain-text" || type == "public.utf16-external-plain-text") {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8));
    }
    return text::to_utf8(units);
  }
  return std::nullopt;
}

std::string rewrite_image_sources(std::string_view html, const std::vector<std::optional<std::string>>& replacements) {
  std::string lower(html);
  for (char& c : lower) c = ascii_lower(c);
  std::string out;
  out.reserve(html.size());
  std::size_t c = 0, s = 0, i = 0;
  while (true) {
    const std::size_t img = lower.find("<img", s);
    if (img == std::string::npos) break;
    const std::size_t tag_end = lower.find('>', img + 4);
    if (tag_end == std::string::npos) break;
    const std::string_view tag(lower.data() + img, tag_end - img);
    std::size_t src = tag.find("src");
    std::size_t eq = src == std::string_view::npos ? src : tag.find('=', src + 3);
    std::size_t open = eq;
    if (open != std::string_view::npos) {
      ++open;
      while (open < tag.size() && is_html_space(tag[open])) ++open;
    }
    std::size_t close = std::string_view::npos;
    if (open != std::string_view::npos && open < tag.size() && (tag[open] == '"' || tag[open] == '\'')) {
      close = tag.find(tag[open], open + 1);
    }
    if (close == std::string_view::npos) {
      s = tag_end + 1;
      continue;
    }
    out.append(html.substr(c, img + open + 1 - c));
    if (i < replacements.size() && replacements[i]) out.append(*replacements[i]);
    else out.append(kUnavailableAsset);
    out.push_back(tag[open]);
    c = s = img + close + 1;
    ++i;
  }
  out.append(html.substr(c));
  return out;
}

std::vector<DataImageSpan> find_data_image_values(std::string_view html) {
  // A small forward tokenizer: text, tags with their attributes, comments,
  // and the raw bodies of script and style elements. Only quoted attribute
  // values are looked into.
  constexpr std::string_view kDataImage = "data:image/";
  std::vector<DataImageSpan> spans;
  std::size_t i = 0;
  const std::size_t n = html.size();
  while (i < n) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    std::size_t p = lt + 1;
    const bool closing = p < n && html[p] == '/';
    if (closing) ++p;
    if (p >= n || !is_ascii_letter(html[p])) {
      i = lt + 1;
      continue;
    }
    const std::size_t name_begin = p;
    while (p < n && !is_html_space(html[p]) && html[p] != '>' && html[p] != '/') ++p;
    std::string name(html.substr(name_begin, p - name_begin));
    for (char& ch : name) ch = ascii_lower(ch);
    // Attributes up to the tag's end.
    bool after_equals = false;
    while (p < n && html[p] != '>') {
      const char ch = html[p];
      if (ch == '=') {
        after_equals = true;
        ++p;
        continue;
      }
      if (is_html_space(ch)) {
        ++p;
        continue;
      }
      if (after_equals && (ch == '"' || ch == '\'')) {
        const std::size_t value_begin = p + 1;
        const std::size_t value_end = html.find(ch, value_begin);
        if (value_end == std::string_view::npos) {
          p = n;
          break;
        }
        const std::size_t url = html.substr(0, value_end).find(kDataImage, value_begin);
        if (!closing && url != std::string_view::npos) spans.push_back({url, value_end});
        p = value_end + 1;
        after_equals = false;
        continue;
      }
      after_equals = false;
      ++p;
    }
    i = p < n ? p + 1 : n;
    if (!closing && (name == "script" || name == "style")) {
      const std::size_t end = find_ascii_ci(html, "</" + name, i);
      i = end == std::string_view::npos ? n : end;
    }
  }
  return spans;
}

}  // namespace tessaron::snapshot
