// Reading one request and writing bytes on the bridge's connections.

#include "tessaron/source_website/http.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tessaron/text/utf.hpp"

namespace tessaron::source_website {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Unicode's White_Space characters: what separates the pieces of the
// request line and what is trimmed off header names and values.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The pieces of `s` between runs of white space (`s` is valid UTF-8).
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // npos means no piece is open; otherwise this is the offset of the open piece's first byte.
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    // Kept because next_code_point moves pos past the character: a piece has to end before its
    // separator, which may be several bytes long.
    const std::size_t at = pos;
    const bool space = is_white_space(text::next_code_point(s, pos));
    if (space && start != std::string_view::npos) {
      pieces.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  // A piece that runs to the end of the text has no separator after it to close it.
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

// Keeps the bytes from the first character that is not white space to the end of the last one, so
// inner spaces stay: " a b\r\n" gives first 1 and last 4, hence "a b". Empty or all-blank text
// leaves first >= last and gives an empty view.
std::string_view trim_white_space(std::string_view s) {
  std::size_t first = s.size();
  std::size_t last = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    if (!is_white_space(text::next_code_point(s, pos))) {
      first = std::min(first, at);
      last = pos;
    }
  }
  return first >= last ? std::string_view() : s.substr(first, last - first);
}

// `lower` must already be in lower case, since only `name` is folded, and only its A to Z.
// Differing lengths compare unequal.
bool equals_ascii_lower(std::string_view name, std::string_view lower) {
  return std::ranges::equal(name, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  // Without this an empty value would pass as 0.
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: after 1844674407370955161 a digit 5 still
    // fits (exactly UINT64_MAX), while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Reads from the socket through a buffer of kReadBufferBytes, each read
// waiting at most kReadTimeout and none going past the deadline.
class Reader {
 public:
  enum class Got { data, end, failed };

  Reader(int fd, SteadyClock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  // Bytes up to and including the next line feed, or up to `limit` bytes, or
  // up to the end of the input, whichever comes first. `end` only when
  // nothing at all was there.
  Got line(std::string& out, std::size_t limit) {
    out.clear();
    while (out.size() < limit) {
      if (begin_ == end_) {
        const Got got = fill();
        if (got == Got::failed) return Got::failed;
        if (got == Got::end) return out.empty() ? Got::end : Got::data;
      }
      const char* start = buffer_.data() + begin_;
      // Never looks beyond the limit; bytes after it, or after the line feed, stay buffered for
      // the next line() or exact() call.
      const std::size_t window = std::min(end_ - begin_, limit - out.size());
      const void* feed = std::memchr(start, '\n', window);
      const std::size_t take = feed == nullptr ? window : static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
      out.append(start, take);
      begin_ += take;
      if (feed != nullptr) break;
    }
    return Got::data;
  }

  // Exactly `count` bytes; failed when the input ends before.
  bool exact(std::string& out, std::size_t count) {
    out.clear();
    out.reserve(count);
    while (out.size() < count) {
      // Starts with what line() left in the buffer, because the read that brought the end of the
      // head may have brought part of the body too.
      if (begin_ == end_ && fill() != Got::data) return false;
      const std::size_t take = std::min(end_ - begin_, count - out.size());
      out.append(buffer_.data() + begin_, take);
      begin_ += take;
    }
    return true;
  }

 private:
  Got fill() {
    for (;;) {
      // Worked out anew on each turn, so interrupted waits cannot add up past the deadline.
      // Rounding up keeps a remaining 0.4 ms as 1 ms instead of 0, which would count as expired.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
      if (left.count() <= 0) return Got::failed;
      const auto wait = std::min<std::chrono::milliseconds>(left, kReadTimeout);
      pollfd ready{fd_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return Got::failed;  // this read's timeout, or an error
      // Overwrites the buffer from its start, so fill() may only be called once begin_ has reached
      // end_.
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Got::failed;
      if (n == 0) return Got::end;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return Got::data;
    }
  }

  int fd_;
  SteadyClock::time_point deadline_;
  std::array<char, kReadBufferBytes> buffer_{};
  // The unread bytes are those from begin_ up to, not including, end_; equal values mean the
  // buffer is used up.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

void configure_connection(int fd) {
  // Clears only O_NONBLOCK and keeps the other flags. write_all relies on blocking sends: it would
  // take a full send buffer on a non-blocking socket for a failure.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(kReadTimeout.count());
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

std::optional<Request> read_request(int fd, std::chrono::steady_clock::time_point deadline) {
  Reader reader(fd, deadline);
  std::string line;
  // One byte past the limit tells a line that is too long.
  if (reader.line(line, kMaxRequestLineBytes + 1) == Reader::Got::failed) return std::nullopt;
  if (line.size() > kMaxRequestLineBytes || !text::is_valid_utf8(line)) return std::nullopt;
  const auto pieces = split_white_space(line);
  // The line terminator counts as white space, so "GET /x HTTP/1.1\r\n" gives exactly three
  // pieces. Further pieces are ignored.
  if (pieces.size() < 3 || pieces[2] != "HTTP/1.1") return std::nullopt;
  // The pieces are views into `line`, so they are copied here before the header loop reuses it.
  Request request{std::string(pieces[0]), std::string(pieces[1]), std::nullopt, std::nullopt, std::nullopt};

  std::size_t head = line.size();
  std::optional<std::uint64_t> content_length;
  for (;;) {
    // Allows one byte more than the head has left: with head at 4,000 the limit is 97, and a line
    // filling it makes 4,097, which is refused below. The limit is at least 1, as head never
    // exceeds kMaxHeadBytes here.
    if (reader.line(line, kMaxHeadBytes - head + 1) != Reader::Got::data) return std::nullopt;
    head += line.size();
    if (head > kMaxHeadBytes || !text::is_valid_utf8(line)) return std::nullopt;
    if (line == "\n" || line == "\r\n") break;
    // Splits at the first colon only, so a value such as "localhost:80" keeps its own.
    const auto colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string_view name = trim_white_space(std::string_view(line).substr(0, colon));
    const std::string_view value = trim_white_space(std::string_view(line).substr(colon + 1));
    if (equals_ascii_lower(name, "content-length")) {
      content_length = parse_decimal(value);
      if (!content_length) return std::nullopt;
    } else if (equals_ascii_lower(name, "origin")) {
      request.origin = std::string(value);
    } else if (equals_ascii_lower(name, "host")) {
      request.host = std::string(value);
    }
  }

  if (content_length && *content_length > 0) {
    // Checked before exact() reserves memory for the announced length.
    if (*content_length > kMaxBodyBytes) return std::nullopt;
    std::string body;
    if (!reader.exact(body, static_cast<std::size_t>(*content_length))) return std::nullopt;
    if (text::is_valid_utf8(body)) request.body = std::move(body);
  }
  return request;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // May take only part of the bytes; the rest goes out on the next turn.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tessaron::source_website
