#pragma once

// Moving bytes to and from object storage: the one blocking HTTP client every
// exchange is made with, and the upload of a local asset file by ticket.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaron/object-storage/error.hpp"
#include "tessaron/object-storage/policy.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::object_storage {

// Body pieces are handed over in at most this many bytes.
inline constexpr std::size_t kReadPieceBytes = 16'384;

// The head of a final (non-informational) response.
struct ResponseHead {
  std::uint16_t status = 0;
  // In arrival order; values without surrounding spaces and tabs.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (compared without regard to ASCII case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// How an exchange ended when it did not fail.
enum class TransferEnding : std::uint8_t { complete, stopped };

struct TransferError {
  // Whether a response head had arrived before the failure.
  bool responded = false;
  // The client's own wording.
  std::string message;
};

// The length a "content-length" value declares, or none when the value is
// unusable: only visible ASCII and tabs, an unsigned decimal number of 64 bits
// with an optional leading "+". Surrounding spaces and tabs are not part of
// the value.
std::optional<std::uint64_t> declared_length(std::string_view value);

using Headers = std::vector<std::pair<std::string, std::string>>;

// A blocking HTTP client for one object-storage exchange: 60 s per exchange
// (connect, send, response head and body), 10 s to connect, no redirect
// followed (a 3xx is handed back like any other response), error statuses
// answered as responses, peers verified against the system's trust store.
class Agent {
 public:
  static constexpr std::chrono::milliseconds kTimeout{60'000};
  static constexpr std::chrono::milliseconds kConnectTimeout{10'000};

  Agent(Agent&&) noexcept;
  Agent& operator=(Agent&&) noexcept;
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  ~Agent();

  using HeadHandler = std::function<bool(const ResponseHead&)>;
  using BodyHandler = std::function<bool(std::string_view)>;

  // Asked while an exchange runs, at least once a second also while no byte
  // moves: true ends the exchange at once, as `stopped` (the program is
  // ending, whatever the server does).
  void stop_when(std::function<bool()> stop);
  // An exchange whose bytes move slower than `bytes_per_second` for a whole
  // `period` fails (a server that stalls or trickles).
  void require_speed(std::uint32_t bytes_per_second, std::chrono::seconds period);

  // One GET of `url`. `on_head` sees the final response head, then `on_body`
  // each piece of the body as it arrives (at most kReadPieceBytes each);
  // either may answer false to end the exchange at once, which ends it as
  // `stopped`.
  std::expected<TransferEnding, TransferError> get(std::string_view url, const HeadHandler& on_head,
                                                   const BodyHandler& on_body);

  // One PUT of `body` to `url` with these headers after the client's own,
  // in this order; the client states the body's length itself and never
  // waits for a "100 Continue". Answers the final status once its head has
  // arrived; the response body is not read. A header the client will not
  // send (an empty name, a name with a separator or white space, a CR, LF or
  // NUL anywhere) fails before anything goes out.
  std::expected<std::uint16_t, TransferError> put(std::string_view url, const Headers& headers, std::string_view body);

 private:
  friend std::expected<Agent, UploadError> agent(std::chrono::milliseconds timeout);
  struct Handle;
  explicit Agent(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// A new client with the settings above, or the network kind when it cannot
// be set up; `timeout` bounds a whole exchange in place of kTimeout (a large
// download needs longer, a quick check less). Clients are not shared between
// exchanges: build one for each.
std::expected<Agent, UploadError> agent(std::chrono::milliseconds timeout = Agent::kTimeout);

// One PUT of the file's bytes by ticket: "Content-Type" from the ticket, then
// every ticket header in the ticket's order except "content-length" (in any
// letter case), whose place the client's own length takes. The number of
// bytes sent for a status from 200 to 299; the status kind for any other;
// the network kind when the request did not go out or no answer came.
std::expected<std::uint64_t, UploadError> send(const url::Url& url, const UploadTicket& ticket, std::string_view bytes);

// The file's bytes for an upload of at most `limit` bytes: the source kind
// when it cannot be opened (the path must be absolute and free of links, as
// the clipboard folder's resolution answers it; a link anywhere on it is
// refused), is no regular file or fails to read; the too-large kind when it
// is longer than `limit`, by its length or, for a file that grew, by what
// was read (never more than limit + 1 bytes).
std::expected<std::string, UploadError> read_source(const std::filesystem::path& path, std::uint64_t limit);

// Checks the ticket, reads the file (see read_source) against the
// smaller of the ticket's size and the policy's maximum, and sends it.
template <UrlRule Rule>
std::expected<std::uint64_t, UploadError> put_file(const UploadPolicy<Rule>& policy, const UploadTicket& ticket,
                                                   const std::filesystem::path& path) {
  auto url = validate_ticket(policy, ticket);
  if (!url) return std::unexpected(url.error());
  auto bytes = read_source(path, std::min(ticket.size, policy.max_bytes));
  if (!bytes) return std::unexpected(bytes.error());
  return send(*url, ticket, *bytes);
}

// Whether this build lets tests route the client (test builds only): every
// client then reads TESSARON_TEST_CONNECT_TO (a "HOST:PORT:CONNECT-HOST:
// CONNECT-PORT" entry telling where a host's connections go) and
// TESSARON_TEST_CA_FILE (the one certificate authority trusted instead of the
// system's) when they are set.
bool route_hooks_built() noexcept;

}  // namespace tessaron::object_storage
