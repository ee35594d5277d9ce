// The object-storage HTTP client on libcurl: its settings, the GET whose
// head and body pieces reach the caller as they arrive, and the PUT of a body
// held in memory.
#include <curl/curl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <exception>
#include <mutex>

#include "tessaron/object-storage/transfer.hpp"

namespace tessaron::object_storage {

namespace {

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) noexcept {
  const auto is_ows = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
  return s;
}

bool global_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// What one exchange's callbacks share.
struct Exchange {
  CURL* curl = nullptr;
  const Agent::HeadHandler* on_head = nullptr;
  const Agent::BodyHandler* on_body = nullptr;
  ResponseHead head;
  bool head_delivered = false;
  bool stopped = false;   // a handler ended the exchange
  bool finished = false;  // the whole body has arrived
  // Body bytes still to come, when the response declares its length.
  std::optional<std::uint64_t> remaining;
  std::exception_ptr error;

  // Hands the head over; false ends the exchange.
  bool deliver_head() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    head.status = status > 0 && status <= 0xffff ? static_cast<std::uint16_t>(status) : 0;
    head_delivered = true;
    if (!(*on_head)(head)) {
      stopped = true;
      return false;
    }
    frame_body();
    return !finished;
  }

  // The client reads HTTP/1 bodies without regard to "content-length", since
  // it would refuse the whole response over a value that is no number. A
  // usable value frames the body here; without one the body runs until the
  // server closes the connection. Chunked bodies are framed by their chunks,
  // and 204 and 304 answers have no body.
  void frame_body() {
    long version = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return;
    if (head.status == 204 || head.status == 304 || head.header("transfer-encoding")) return;
    const auto value = head.header("content-length");
    remaining = value ? declared_length(*value) : std::nullopt;
    if (remaining == 0u) finished = true;
  }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  // Trailers after the body, and anything once the head is handed over, are not ours.
  if (ex.head_delivered) return n;
  try {
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // The start of a response: an informational one may come before the final.
      ex.head.headers.clear();
      return n;
    }
    if (trim_ows(line).empty()) {
      long status = 0;
      curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 100 && status < 200) return n;
      return ex.deliver_head() ? n : 0;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !ex.head.headers.empty()) {
      // A folded continuation of the previous header's value.
      auto& value = ex.head.headers.back().second;
      value.append(" ").append(trim_ows(line));
      return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    ex.head.headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                                 std::string(trim_ows(line.substr(colon + 1))));
    return n;
  } catch (...) {
    ex.error = std::current_exception();
    return 0;
  }
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  try {
    if (!ex.head_delivered && !ex.deliver_head()) return 0;
    if (n == 0) return 0;
    const std::size_t take = ex.remaining ? static_cast<std::size_t>(std::min<std::uint64_t>(n, *ex.remaining)) : n;
    if (take > 0 && !(*ex.on_body)(std::string_view(data, take))) {
      ex.stopped = true;
      return 0;
    }
    if (ex.remaining) {
      *ex.remaining -= take;
      if (*ex.remaining == 0) {
        ex.finished = true;
        return 0;
      }
    }
    return n;
  } catch (...) {
    ex.error = std::current_exception();
    return 0;
  }
}

// The caller's stop check, which the client's progress callback asks while
// an exchange runs (about once a second when nothing moves).
struct StopCheck {
  std::function<bool()> stopped;
  bool asked = false;  // it ended the exchange
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& check = *static_cast<StopCheck*>(user);
  try {
    if (check.stopped && check.stopped()) check.asked = true;
  } catch (...) {
    check.asked = true;
  }
  return check.asked ? 1 : 0;
}

}  // namespace

std::optional<std::uint64_t> declared_length(std::string_view value) {
  value = trim_ows(value);
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

struct Agent::Handle {
  CURL* curl = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_slist* connect_to = nullptr;
  StopCheck stop;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
    curl_slist_free_all(connect_to);
  }

  std::string failure_text(CURLcode code) const {
    return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  }
};

namespace {

// What the PUT's callbacks share.
struct Upload {
  CURL* curl = nullptr;
  std::string_view body;
  std::size_t offset = 0;
  std::optional<std::uint16_t> status;
};

std::size_t on_upload_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& up = *static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, up.body.size() - up.offset);
  std::memcpy(buffer, up.body.data() + up.offset, n);
  up.offset += n;
  return n;
}

// The final head ends the exchange: its status is all a PUT answers.
std::size_t on_upload_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& up = *static_cast<Upload*>(user);
  const std::size_t n = size * count;
  if (!trim_ows(std::string_view(data, n)).empty()) return n;
  long status = 0;
  curl_easy_getinfo(up.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return n;
  up.status = status > 0 && status <= 0xffff ? static_cast<std::uint16_t>(status) : 0;
  return 0;
}

std::size_t on_upload_body(char*, std::size_t, std::size_t, void*) { return 0; }

// Whether the client would send the header exactly as given: a token for
// the name, and nothing in the value that ends or splits a header line.
bool sendable(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty()) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
  }
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

Agent::Agent(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Agent::Agent(Agent&&) noexcept = default;
Agent& Agent::operator=(Agent&&) noexcept = default;
Agent::~Agent() = default;

void Agent::stop_when(std::function<bool()> stop) {
  handle_->stop.stopped = std::move(stop);
  CURL* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &handle_->stop);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, handle_->stop.stopped ? 0L : 1L);
}

void Agent::require_speed(std::uint32_t bytes_per_second, std::chrono::seconds period) {
  curl_easy_setopt(handle_->curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(bytes_per_second));
  curl_easy_setopt(handle_->curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(period.count()));
}

std::expected<Agent, UploadError> agent(std::chrono::milliseconds timeout) {
  const auto failed = [] { return std::unexpected(UploadError::network()); };
  if (!global_ready()) return failed();
  auto handle = std::make_unique<Agent::Handle>();
  handle->curl = curl_easy_init();
  CURL* curl = handle->curl;
  if (!curl) return failed();

  bool ok = true;
  const auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
  // Time-outs without signals, so the client is safe on any thread.
  set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
  set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(timeout, Agent::kConnectTimeout).count())));
  // A redirect is an answer like any other; so is an error status.
  set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L));
  set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Peers are verified against the trust store the system's TLS library is
  // built with (the system's certificate bundle).
  set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
  // Body pieces of at most 16 KiB.
  set(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadPieceBytes)));
  set(curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
  set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle->error_text));
#if defined(TESSARON_TEST_HOOKS)
  // Test builds only: the tests' object-store stand-in, reached under the
  // storage host names, and its certificate authority.
  if (const char* to = std::getenv("TESSARON_TEST_CONNECT_TO"); to != nullptr && *to != '\0') {
    handle->connect_to = curl_slist_append(nullptr, to);
    if (handle->connect_to == nullptr) return failed();
    set(curl_easy_setopt(curl, CURLOPT_CONNECT_TO, handle->connect_to));
  }
  if (const char* ca = std::getenv("TESSARON_TEST_CA_FILE"); ca != nullptr && *ca != '\0')
    set(curl_easy_setopt(curl, CURLOPT_CAINFO, ca));
#endif
  if (!ok) return failed();
  return Agent(std::move(handle));
}

std::expected<TransferEnding, TransferError> Agent::get(std::string_view url, const HeadHandler& on_head,
                                                        const BodyHandler& on_body) {
  CURL* curl = handle_->curl;
  Exchange ex;
  ex.curl = curl;
  ex.on_head = &on_head;
  ex.on_body = &on_body;
  handle_->error_text[0] = '\0';

  const std::string target(url);
  if (curl_easy_setopt(curl, CURLOPT_URL, target.c_str()) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_data) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex) != CURLE_OK)
    return std::unexpected(TransferError{false, "The request could not be prepared"});

  handle_->stop.asked = false;
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  if (ex.error) std::rethrow_exception(ex.error);
  if (ex.stopped || handle_->stop.asked) return TransferEnding::stopped;
  if (ex.finished) return TransferEnding::complete;
  if (code == CURLE_OK) {
    if (!ex.head_delivered && !ex.deliver_head())
      return ex.stopped ? TransferEnding::stopped : TransferEnding::complete;
    if (ex.remaining && *ex.remaining > 0)
      return std::unexpected(
          TransferError{true, fmt::format("transfer closed with {} bytes remaining to read", *ex.remaining)});
    return TransferEnding::complete;
  }
  return std::unexpected(TransferError{ex.head_delivered, handle_->failure_text(code)});
}

std::expected<std::uint16_t, TransferError> Agent::put(std::string_view url, const Headers& headers,
                                                       std::string_view body) {
  for (const auto& header : headers)
    if (!sendable(header)) return std::unexpected(TransferError{false, "A request header cannot be sent"});

  // The list the client sends after its own headers. "Expect:" with no value
  // removes the client's "Expect: 100-continue", so the body follows the
  // head at once; a header with an empty value is written "Name;".
  curl_slist* list = nullptr;
  const auto append = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  };
  bool listed = true;
  for (const auto& [name, value] : headers)
    listed = listed && append(value.empty() ? name + ";" : name + ": " + value);
  listed = listed && append("Expect:");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, &curl_slist_free_all);
  if (!listed) return std::unexpected(TransferError{false, "The request could not be prepared"});

  CURL* curl = handle_->curl;
  Upload up;
  up.curl = curl;
  up.body = body;
  handle_->error_text[0] = '\0';
  const std::string target(url);
  const auto reset = [curl] {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  };
  if (curl_easy_setopt(curl, CURLOPT_URL, target.c_str()) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size())) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &on_upload_read) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_READDATA, &up) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_upload_header) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &up) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_upload_body) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &up) != CURLE_OK) {
    reset();
    return std::unexpected(TransferError{false, "The request could not be prepared"});
  }

  handle_->stop.asked = false;
  const CURLcode code = curl_easy_perform(curl);
  reset();
  if (up.status) return *up.status;
  return std::unexpected(TransferError{false, handle_->failure_text(code)});
}

bool route_hooks_built() noexcept {
#if defined(TESSARON_TEST_HOOKS)
  return true;
#else
  return false;
#endif
}

}  // namespace tessaron::object_storage
