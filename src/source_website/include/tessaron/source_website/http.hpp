#pragma once

// The bridge's small dialect of HTTP/1.1 on a connected stream socket: one
// request read within byte-exact limits, and bytes written back without ever
// raising SIGPIPE.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::source_website {

// The request line with its line terminator.
inline constexpr std::size_t kMaxRequestLineBytes = 256;
// The request line, the header lines and the empty line that ends them.
inline constexpr std::size_t kMaxHeadBytes = 4'096;
inline constexpr std::size_t kMaxBodyBytes = 24'576;
inline constexpr std::size_t kReadBufferBytes = 8'192;
// How long one read may wait for the peer.
inline constexpr std::chrono::seconds kReadTimeout{1};
// How long reading one whole request may take, so that a peer sending a
// byte now and then cannot hold the bridge for longer.
inline constexpr std::chrono::seconds kRequestDeadline{2};

struct Request {
  std::string method;
  std::string path;  // verbatim: no query splitting, no percent-decoding
  std::optional<std::string> origin;
  std::optional<std::string> host;
  std::optional<std::string> body;  // none without one, or when it is not UTF-8
};

// Makes an accepted socket blocking with the read timeout (and a write
// timeout of the same length); a failure to set a timeout is ignored.
void configure_connection(int fd);

// Reads one request, reading nothing after its body. None when it must be
// answered "400 Bad Request": a read error or timeout (each read, or the
// whole request past `deadline`), a request line or head over its limit, a
// line that is not UTF-8, a request line of fewer than three pieces or
// another version than "HTTP/1.1", a header line without a colon, a head cut
// short, a bad Content-Length, a body above kMaxBodyBytes or cut short.
std::optional<Request> read_request(int fd, std::chrono::steady_clock::time_point deadline);

// Writes all of `bytes`; false when the peer is gone or the write failed.
bool write_all(int fd, std::string_view bytes);

}  // namespace tessaron::source_website
