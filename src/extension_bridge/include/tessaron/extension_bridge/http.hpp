#pragma once

// The bridge's small dialect of HTTP/1.1: one request read out of the bytes
// a connection has sent so far, within byte-exact limits.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessaron::extension_bridge {

// The request line with its line terminator.
inline constexpr std::size_t kMaxRequestLineBytes = 256;
// The request line, the header lines and the empty line that ends them.
inline constexpr std::size_t kMaxHeadBytes = 4'096;
inline constexpr std::size_t kMaxBodyBytes = 24'576;
// How long a connection may send nothing (from its accept or its last
// bytes) before its request is given up.
inline constexpr std::chrono::seconds kReadTimeout{1};
// How long reading one whole request may take from the connection's accept,
// so that a peer sending a byte now and then cannot hold it for longer.
inline constexpr std::chrono::seconds kRequestDeadline{2};

struct Request {
  std::string method;
  std::string path;  // verbatim: no query splitting, no percent-decoding
  std::optional<std::string> origin;
  std::optional<std::string> host;
  std::optional<std::string> body;  // none without one, or when it is not UTF-8
};

// The request has not all come yet.
struct Incomplete {};
// What is there already must be answered "400 Bad Request": a request line
// or head over its limit, a line that is not UTF-8, a request line of fewer
// than three pieces or another version than "HTTP/1.1", a header line
// without a colon, a bad Content-Length, a body above kMaxBodyBytes.
struct Malformed {};
using Parsed = std::variant<Incomplete, Malformed, Request>;

// Reads one request from the start of what a connection has sent so far.
// Each rule is applied as soon as the bytes it needs are there (a body that
// is too long is refused on the head alone); bytes after the body are never
// looked at. A request cut short (the peer gone, or its time up while still
// Incomplete) is answered 400 as well.
Parsed parse_request(std::string_view received);

}  // namespace tessaron::extension_bridge
