#pragma once

// The object-storage stand-in for tests (object-store/stand_in.py): started
// as a child process that listens for HTTPS on 127.0.0.1 with a throwaway
// certificate authority, driven over its standard input and output, and ended
// by its process id. route() points the transfer client of a test build at it
// (TESSARON_TEST_CONNECT_TO and TESSARON_TEST_CA_FILE), so URLs keep their
// storage host names and default port.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/test-support/loopback.hpp"
#include "tessaron/test-support/xvfb.hpp"
#include "tessaron/text/base64.hpp"

namespace tessaron::test_support {

// The environment variables a test build's transfer client reads.
inline constexpr const char* kConnectToVariable = "TESSARON_TEST_CONNECT_TO";
inline constexpr const char* kCaFileVariable = "TESSARON_TEST_CA_FILE";

// What the stand-in sends for one request path.
struct StoreAnswer {
  // Status line and headers, each ending in "\r\n"; the blank line is added.
  std::string head;
  // The body as bytes, or `body_size` bytes of "x" when `body` is none.
  std::optional<std::string> body = std::nullopt;
  std::uint64_t body_size = 0;
  // Keep the connection open after the answer until the client closes it.
  bool keep_alive = false;
  // Read the request's body before answering.
  bool read_body = true;
  // Send the head and then nothing until the client closes.
  bool stall = false;
  // Send the body one byte at a time, this many seconds apart (0: at once).
  double pace_seconds = 0;
};

// One request as the stand-in received it.
struct StoreRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order, names as sent
  std::uint64_t body_length = 0;
  std::string body_sha256;
  std::optional<std::string> body;  // bodies up to 1 MiB
  std::uint64_t sent = 0;           // body bytes of the answer that went out
  bool complete = false;            // the whole answer went out

  // The values of every header of that name (ASCII case ignored).
  std::vector<std::string> values(std::string_view name) const {
    const auto lower = [](std::string s) {
      for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return s;
    };
    std::vector<std::string> out;
    for (const auto& [key, value] : headers)
      if (lower(key) == lower(std::string(name))) out.push_back(value);
    return out;
  }
};

struct StoreLog {
  int connections = 0;  // TCP connections accepted, handshake or not
  std::vector<StoreRequest> requests;
};

class ObjectStore {
 public:
  // `domain` is the storage service's domain with its leading dot; `hosts`
  // are further names the certificate covers. Throws when the stand-in does
  // not come up within 30 s.
  explicit ObjectStore(std::string_view domain, const std::vector<std::string>& hosts = {}) {
    std::vector<std::string> argv = {python(), TESSARON_OBJECT_STORE_STAND_IN, "--domain", std::string(domain)};
    for (const auto& host : hosts) {
      argv.push_back("--host");
      argv.push_back(host);
    }
    start(argv);
    const auto ready = read_message(std::chrono::seconds(30));
    if (!ready || !ready->contains("port")) throw std::runtime_error("the object-store stand-in did not start");
    port_ = (*ready)["port"].get<std::uint16_t>();
    ca_file_ = (*ready)["ca"].get<std::string>();
  }

  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  ~ObjectStore() {
    unroute();
    if (to_child_ >= 0) ::close(to_child_);
    child_.child.stop();  // by its process id
  }

  std::uint16_t port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }

  // Every connection to port 443 of any host goes to `port` on 127.0.0.1
  // (the stand-in's own by default), trusting only the stand-in's CA.
  void route(std::optional<std::uint16_t> port = std::nullopt) {
    const std::string to = ":443:127.0.0.1:" + std::to_string(port.value_or(port_));
    ::setenv(kConnectToVariable, to.c_str(), 1);
    ::setenv(kCaFileVariable, ca_file_.c_str(), 1);
  }
  static void unroute() {
    ::unsetenv(kConnectToVariable);
    ::unsetenv(kCaFileVariable);
  }

  void answer(const std::string& path, const StoreAnswer& answer) {
    nlohmann::json a = {{"head", latin1(answer.head)}, {"keepAlive", answer.keep_alive}, {"readBody", answer.read_body},
                        {"stall", answer.stall},         {"pace", answer.pace_seconds}};
    if (answer.body) {
      a["body"] = latin1(*answer.body);
    } else {
      a["bodySize"] = answer.body_size;
    }
    expect_ok(ask({{"op", "answer"}, {"path", path}, {"answer", a}}));
  }

  // Everything received so far, once no connection is still being served
  // (or at once, while connections are being served, when not `settled`).
  StoreLog log(bool settled = true) {
    const auto reply = ask({{"op", "requests"}, {"settled", settled}});
    StoreLog out;
    out.connections = reply.at("connections").get<int>();
    for (const auto& r : reply.at("requests")) {
      StoreRequest request;
      request.method = r.at("method").get<std::string>();
      request.target = r.at("target").get<std::string>();
      for (const auto& h : r.at("headers"))
        request.headers.emplace_back(from_latin1(h.at(0).get<std::string>()), from_latin1(h.at(1).get<std::string>()));
      request.body_length = r.at("bodyLength").get<std::uint64_t>();
      request.body_sha256 = r.at("bodySha256").get<std::string>();
      if (r.contains("body")) {
        auto body = text::base64_decode(r.at("body").get<std::string>());
        if (!body) throw std::runtime_error("the object-store stand-in sent a body that is not Base64");
        request.body = std::move(*body);
      }
      request.sent = r.at("sent").get<std::uint64_t>();
      request.complete = r.at("complete").get<bool>();
      out.requests.push_back(std::move(request));
    }
    return out;
  }

  void reset() { expect_ok(ask({{"op", "reset"}})); }

 private:
  static std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

  // Bytes as the code points U+0000 to U+00FF, which the stand-in sends back
  // as those bytes.
  static std::string latin1(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    return out;
  }
  static std::string from_latin1(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0xc0 && i + 1 < text.size()) {
        out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3f));
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }
  void start(const std::vector<std::string>& argv) {
    child_ = spawn_talking(argv, to_child_);
    if (!child_.child) throw std::runtime_error("could not start " + argv[0]);
  }

  std::optional<nlohmann::json> read_message(std::chrono::milliseconds timeout) {
    auto line = child_.line(timeout);
    if (!line) return std::nullopt;
    return nlohmann::json::parse(*line, nullptr, false);
  }

  nlohmann::json ask(const nlohmann::json& message) {
    const std::string line = message.dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(to_child_, rest.data(), rest.size());
      if (n <= 0) throw std::runtime_error("the object-store stand-in is gone");
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    auto reply = read_message(std::chrono::seconds(30));
    if (!reply || reply->is_discarded()) throw std::runtime_error("no answer from the object-store stand-in");
    return *reply;
  }

  static void expect_ok(const nlohmann::json& reply) {
    if (!reply.contains("ok")) throw std::runtime_error("the object-store stand-in refused: " + reply.dump());
  }

  Reading child_;
  int to_child_ = -1;
  std::uint16_t port_ = 0;
  std::string ca_file_;
};

}  // namespace tessaron::test_support
