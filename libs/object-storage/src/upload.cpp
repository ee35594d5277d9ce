// The upload of a local asset file by ticket: the bounded read of the file
// and the one PUT that carries it.
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "tessaron/files/links.hpp"
#include "tessaron/object-storage/transfer.hpp"

namespace tessaron::object_storage {

namespace {

bool is_content_length(std::string_view name) noexcept {
  constexpr std::string_view kName = "content-length";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

std::expected<std::uint64_t, UploadError> send(const url::Url& url, const UploadTicket& ticket, std::string_view bytes) {
  auto client = agent();
  if (!client) return std::unexpected(client.error());
  Headers headers;
  headers.emplace_back("Content-Type", ticket.content_type);
  for (const auto& [name, value] : ticket.headers)
    if (!is_content_length(name)) headers.emplace_back(name, value);
  auto status = client->put(url.href(), headers, bytes);
  if (!status) return std::unexpected(UploadError::network());
  if (*status < 200 || *status > 299) return std::unexpected(UploadError::http_status(*status));
  return bytes.size();
}

std::expected<std::string, UploadError> read_source(const std::filesystem::path& path, std::uint64_t limit) {
  const auto source = [] { return std::unexpected(UploadError::source()); };
  // Non-blocking, so that a FIFO put in the file's place cannot hold the
  // open; it is then refused as no regular file.
  auto fd = files::open_file(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return source();
  struct ::stat info {};
  if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return source();
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::unexpected(UploadError::too_large());
  const std::uint64_t most = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  auto bytes = files::read_from(fd->get(), most);
  if (!bytes) return source();
  // More than the length said: the file grew while it was read.
  if (bytes->size() > limit) return std::unexpected(UploadError::too_large());
  return std::move(*bytes);
}

}  // namespace tessaron::object_storage
