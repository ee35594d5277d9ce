// A bounded soak of the browser-extension bridge: 100,000 requests from
// local clients on 127.0.0.1, valid and malformed mixed (status reads,
// extension reports, website reports with 16 KiB icons, over-long lines and
// heads, bad UTF-8, oversized bodies, duplicate keys, deep nesting, wrong
// Origin, unknown routes, truncated requests, resets, silent connections).
//
//   BM_BridgeSoak: counters requests_per_s, mismatches (answers other than
//     the one expected for the request; 0 expected), rss_10k_kb and
//     rss_end_kb (resident memory of the process after 10,000 and after all
//     requests), rss_growth_kb (the difference), pending_reports (left
//     waiting, at most 32) and still_answers (1 when a status request is
//     answered after the soak).
//
// Eight clients keep the bridge's queue of connections filled; the bridge
// reads them side by side on its own thread, as in the program.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "tessaron/extension_bridge/bridge.hpp"
#include "tessaron/bench/process.hpp"
#include "tessaron/test-support/loopback.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;

// Client threads draw request numbers from one shared counter and send the entry of a fixed mix
// that the number selects, each time on a new connection, while the bridge runs in the same
// process. The mix is built once the bridge listens and detection is on, because its bytes carry
// the port and the current epoch. Answers are judged by their status line alone, and atomics
// gather the totals. A last status request goes out before the bridge is stopped, and then the
// counters are filled.
constexpr long kRequests = 100'000;
constexpr int kClients = 8;
constexpr std::string_view kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

long rss_kb() { return bench::process_status("VmRSS:"); }

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a connection
// the peer has closed into an error, where SIGPIPE would end the process. A failure is not
// reported here; the answer read afterwards decides.
void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_to_end(int fd) {
  std::string out;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The 10 s bound each wait for more data, not the whole answer. A timeout returns the bytes so
    // far, so a missing answer becomes an empty string and counts as a mismatch.
    if (::poll(&ready, 1, 10'000) <= 0) return out;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// One kind of request: its bytes, how the client ends it, and the status
// line expected back (empty: none is read).
struct Kind {
  std::string bytes;
  enum class End { read, half_close, reset, silent } end = End::read;
  std::string expected;
};

// Entries 0 and 1 are also used by index, for the closing status check and the setup, so they must
// keep their places.
std::vector<Kind> kinds(std::uint16_t port, std::uint64_t epoch) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string gate = host + "Origin: " + std::string(kOrigin) + "\r\n";
  const auto post = [&](std::string_view path, const std::string& body) {
    return "POST " + std::string(path) + " HTTP/1.1\r\n" + gate + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  // The prefix is 22 characters long, so the icon comes to exactly 16,384.
  const std::string icon = "data:image/png;base64," + std::string(16'384 - 22, 'A');
  const std::string report = R"({"epoch":)" + std::to_string(epoch) + R"(,"origin":"https://Soak.Example:443/","icon":")" +
                             icon + R"(","copiedAt":1700000000000})";
  using End = Kind::End;
  // The long request line is 26 + 229 = 255 characters before its line end. The nested arrays are
  // balanced, 24,000 bytes in all. The bad UTF-8 body swaps the first two bytes of the good report
  // and keeps its length, and the 409 entry is one epoch ahead. Content-Length 24577 is sent with
  // no body behind it.
  return {
      {post("/website/status", ""), End::read, "HTTP/1.1 200 OK"},
      {post("/website/extension-status", R"({"siteAccessGranted":true,"contentScriptRegistered":true})"), End::read,
       "HTTP/1.1 204 No Content"},
      {post("/website", report), End::read, "HTTP/1.1 204 No Content"},
      {"OPTIONS /website HTTP/1.1\r\n" + gate + "\r\n", End::read, "HTTP/1.1 204 No Content"},
      {"OPTIONS /website HTTP/1.1 " + std::string(229, 'x') + "\r\n" + gate + "\r\n", End::read,
       "HTTP/1.1 400 Bad Request"},
      {"OPTIONS /website HTTP/1.1\r\n" + gate + "X-Fill: " + std::string(4'096, 'f') + "\r\n\r\n", End::read,
       "HTTP/1.1 400 Bad Request"},
      {"POST /website\xFF\xFE HTTP/1.1\r\n" + gate + "\r\n", End::read, "HTTP/1.1 400 Bad Request"},
      {"POST /website HTTP/1.1\r\n" + gate + "Content-Length: 24577\r\n\r\n", End::read, "HTTP/1.1 400 Bad Request"},
      {"POST /website/status HTTP/1.1\r\n" + host + "Origin: https://evil.example\r\n\r\n", End::read,
       "HTTP/1.1 403 Forbidden"},
      {"GET /website/status HTTP/1.1\r\n" + gate + "\r\n", End::read, "HTTP/1.1 404 Not Found"},
      {post("/website/anything", "{}"), End::read, "HTTP/1.1 404 Not Found"},
      {post("/website/extension-status",
            R"({"siteAccessGranted":true,"siteAccessGranted":true,"contentScriptRegistered":true})"),
       End::read, "HTTP/1.1 400 Bad Request"},
      {post("/website", std::string(24'576, '{')), End::read, "HTTP/1.1 400 Bad Request"},
      {post("/website", std::string(12'000, '[') + std::string(12'000, ']')), End::read, "HTTP/1.1 400 Bad Request"},
      {post("/website", "\xC0\xAF" + report.substr(2)), End::read, "HTTP/1.1 400 Bad Request"},
      {post("/website", R"({"epoch":)" + std::to_string(epoch + 1) + R"(,"origin":"https://a.example","copiedAt":1})"),
       End::read, "HTTP/1.1 409 Conflict"},
      {"POST /website HTTP/1.1\r\n" + host, End::half_close, "HTTP/1.1 400 Bad Request"},
      {post("/website", report).substr(0, 3'000), End::reset, ""},
      {"", End::silent, ""},
  };
}

void BM_BridgeSoak(benchmark::State& state) {
  auto shared = std::make_shared<app::state::AppState>(nullptr);
  extension_bridge::Bridge bridge(shared, extension_bridge::Settings{0, std::string(kOrigin), nullptr});
  if (!bridge.start()) return state.SkipWithError("the bridge did not start");
  const auto port = bridge.wait_listening(5s);
  if (!port) return state.SkipWithError("the bridge does not listen");
  shared->set_clipboard_integration_enabled(true);
  {
    // Epoch 0 does no harm here: the one entry used, index 1, carries no epoch.
    const auto setup = kinds(*port, 0);
    const int fd = tessaron::test_support::connect_loopback(*port);
    send_bytes(fd, setup[1].bytes);
    read_to_end(fd);
    ::close(fd);
  }
  if (!extension_bridge::set_enabled(*shared, true, platform::system_clock()))
    return state.SkipWithError("detection could not be switched on");
  // The epoch is read after detection is switched on, so the good report carries the current one
  // and gets 204, not 409.
  const auto mix = kinds(*port, shared->website_epoch());

  std::atomic<long> next{0};
  std::atomic<long> done{0};
  std::atomic<long> mismatches{0};
  std::atomic<long> rss_10k{0};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        // Each number is handed out once. With 19 entries, number 40 selects entry 40 % 19 = 2,
        // the good report.
        for (long i = next++; i < kRequests; i = next++) {
          const Kind& kind = mix[static_cast<std::size_t>(i) % mix.size()];
          const int fd = tessaron::test_support::connect_loopback(*port);
          if (fd < 0) {
            ++mismatches;
            continue;
          }
          send_bytes(fd, kind.bytes);
          if (kind.end == Kind::End::half_close) ::shutdown(fd, SHUT_WR);
          if (kind.end == Kind::End::reset) {
            // Lingering for zero seconds makes close drop unsent data and reset the connection
            // instead of ending it in order.
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          }
          if (kind.end == Kind::End::read || kind.end == Kind::End::half_close) {
            const std::string answer = read_to_end(fd);
            // The added line end makes the whole status line count, not just its beginning.
            if (!answer.starts_with(kind.expected + "\r\n")) ++mismatches;
          }
          ::close(fd);
          // The increment gives each value to one thread, so a single client takes this sample,
          // while others may still have requests open.
          if (++done == 10'000) rss_10k = rss_kb();
        }
      });
    }
    for (auto& client : clients) client.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Taken while the bridge still runs, so the memory it holds is included.
  const long rss_end = rss_kb();

  const int fd = tessaron::test_support::connect_loopback(*port);
  send_bytes(fd, mix[0].bytes);
  const bool answers = read_to_end(fd).starts_with("HTTP/1.1 200 OK\r\n");
  ::close(fd);
  bridge.stop();

  std::size_t pending = 0;
  if (auto inner = shared->inner()->lock()) pending = (*inner)->pending_website_reports.size();
  state.counters["requests_per_s"] = static_cast<double>(kRequests) / seconds;
  state.counters["mismatches"] = static_cast<double>(mismatches.load());
  state.counters["rss_10k_kb"] = static_cast<double>(rss_10k.load());
  state.counters["rss_end_kb"] = static_cast<double>(rss_end);
  state.counters["rss_growth_kb"] = static_cast<double>(rss_end - rss_10k.load());
  state.counters["pending_reports"] = static_cast<double>(pending);
  state.counters["still_answers"] = answers ? 1 : 0;
}
// Real time is used because the work happens in the client threads, not in the thread that runs
// the loop.
BENCHMARK(BM_BridgeSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
