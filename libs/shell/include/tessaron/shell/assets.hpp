#pragma once

// The web interface's files as they are held in the program: one Brotli
// stream per file, looked up by exact key ("/index.html", "/assets/...").
// Nothing is cached; every request decompresses its file afresh.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaron::shell::assets {

struct Entry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // uncompressed bytes
};

struct InlineHashes {
  std::string_view document;
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssets {
  std::span<const Entry> entries;  // sorted by key
  // "'sha256-<base64>'" of every script file; allowed in every document.
  std::span<const std::string_view> script_hashes;
  // Hashes of the inline scripts of each HTML document.
  std::span<const InlineHashes> inline_hashes;

  const Entry* find(std::string_view key) const;
  // The file's bytes; none when the key is not in the table, an error text
  // when its stream does not decompress.
  std::expected<std::optional<std::string>, std::string> get(std::string_view key) const;
  // The inline-script hashes of a document (empty when it has none).
  std::span<const std::string_view> inline_hashes_of(std::string_view document) const;
};

// Decompresses one Brotli stream; `size` is the expected length.
std::expected<std::string, std::string> decompress(std::span<const std::uint8_t> compressed, std::size_t size);

// The request path as a table key without its leading "/": a trailing "/"
// dropped, percent-decoded (invalid UTF-8 replaced by U+FFFD), the leading
// "/" dropped; empty means "index.html".
std::string request_key(std::string_view path);

// The content type of a file by its extension.
std::string_view content_type_for(std::string_view key);

struct Document {
  std::string key;  // the table key that answered
  std::string content_type;
  std::string body;
  bool html = false;
};

// Finds the file for a request path: the path, the path with ".html", the
// path with "/index.html", else the entry document "/index.html". Errors
// when the chosen file does not decompress or the table has no entry
// document.
std::expected<Document, std::string> resolve(const EmbeddedAssets& assets, std::string_view request_path);

}  // namespace tessaron::shell::assets
