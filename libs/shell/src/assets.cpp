/*
 * Finds the packed file that answers a page's request and returns it decompressed with its content
 * type. resolve passes the request path through request_key, tries the result under several names
 * down to the root document, and unpacks the first hit with Brotli. find is a binary search, so
 * the entries must be sorted by key in byte order. Nothing is cached here: asking twice for a file
 * decompresses it twice.
 */
#include "tessaron/shell/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace tessaron::shell::assets {

const Entry* EmbeddedAssets::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const Entry& entry, std::string_view k) { return entry.key < k; });
  // The search stops at the first key not below the wanted one; for an absent key that is a
  // neighbour or the end, hence both tests.
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

// Takes the exact key with none of resolve's fallbacks. An absent key is an empty optional, not an
// error; the error is kept for an entry that will not decompress.
std::expected<std::optional<std::string>, std::string> EmbeddedAssets::get(std::string_view key) const {
  const Entry* entry = find(key);
  if (entry == nullptr) return std::optional<std::string>();
  auto bytes = decompress(entry->compressed, entry->size);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

std::span<const std::string_view> EmbeddedAssets::inline_hashes_of(std::string_view document) const {
  for (const auto& entry : inline_hashes)
    if (entry.document == document) return entry.hashes;
  return {};
}

std::expected<std::string, std::string> decompress(std::span<const std::uint8_t> compressed, std::size_t size) {
  std::string out(size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, so output shorter than
  // the recorded size is caught by comparing the two.
  std::size_t decoded = size;
  auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size)
    return std::unexpected(std::string("The embedded file could not be decompressed"));
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 to refuse overlong
  // forms, ED to refuse surrogates, F4 to stay within U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the following bytes are read; a sequence cut off by the end of the text
  // counts as invalid.
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

std::string replace_invalid_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = utf8_sequence(s, i);
    if (length == 0) {
      // One U+FFFD for a single bad byte, then a fresh start at the next: E2 82 followed by "A"
      // gives two replacements and the "A".
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string request_key(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape needs two hex digits: "%41" gives 4 * 16 + 1 = 65, "A", while "%zz" or a final
    // "%4" stays as written. Decoded text is not decoded again, so "%2541" ends as "%41".
    if (path[i] == '%' && i + 2 < path.size()) {
      int high = hex_value(path[i + 1]);
      int low = hex_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += path[i];
  }
  std::string key = replace_invalid_utf8(decoded);
  if (key.starts_with('/')) key.erase(0, 1);
  if (key.empty()) key = "index.html";
  return key;
}

std::string_view content_type_for(std::string_view key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string extension(key.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},           {"svg", "image/svg+xml"},
      {"ttf", "font/ttf"},          {"woff", "font/woff"},         {"woff2", "font/woff2"},
      {"json", "application/json"}, {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"txt", "text/plain"},         {"wasm", "application/wasm"},
      {"map", "application/json"},
  };
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return "application/octet-stream";
}

std::expected<Document, std::string> resolve(const EmbeddedAssets& assets, std::string_view request_path) {
  std::string path = request_key(request_path);
  // The order decides which file wins. An unmatched path ends at the root document, so a missing
  // script is answered with HTML too.
  std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const Entry* entry = assets.find(key);
    if (entry == nullptr) continue;
    auto bytes = decompress(entry->compressed, entry->size);
    if (!bytes) return std::unexpected(bytes.error());
    Document document;
    document.key = key;
    // Typed by the key that matched, not by the request: "/about" found as "/about.html" is
    // text/html.
    document.content_type = std::string(content_type_for(key));
    document.body = std::move(*bytes);
    document.html = document.content_type == "text/html";
    return document;
  }
  return std::unexpected(std::string("The interface has no entry document"));
}

}  // namespace tessaron::shell::assets
