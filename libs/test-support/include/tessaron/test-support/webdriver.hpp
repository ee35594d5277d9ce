#pragma once

// A client of WebKitWebDriver for tests of the real program: JSON over HTTP/1.1
// on the loopback interface (the driver's port comes from closed_port of
// loopback.hpp), and a session whose scripts call the page's bridge. Every
// exchange has a timeout.

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaron/test-support/loopback.hpp"

namespace tessaron::test_support {

// One exchange; the answer's JSON body, or none when there was no parsable
// answer in time.
inline std::optional<nlohmann::json> http_json(std::uint16_t port, const std::string& method, const std::string& path,
                                               const nlohmann::json* body, std::chrono::seconds timeout) {
  const int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const std::string payload = body != nullptr ? body->dump() : "";
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (body != nullptr)
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
  request += "\r\n" + payload;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  const auto split = response.find("\r\n\r\n");
  if (split == std::string::npos) return std::nullopt;
  std::string head = response.substr(0, split);
  std::string content = response.substr(split + 4);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("transfer-encoding: chunked") != std::string::npos) {
    std::string joined;
    std::size_t at = 0;
    while (at < content.size()) {
      const auto eol = content.find("\r\n", at);
      if (eol == std::string::npos) break;
      const std::size_t size = std::stoul(content.substr(at, eol - at), nullptr, 16);
      if (size == 0) break;
      joined += content.substr(eol + 2, size);
      at = eol + 2 + size + 2;
    }
    content = joined;
  }
  try {
    return nlohmann::json::parse(content);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// One session of the driver on `port`, driving the program at `binary`
// started with --automation. A script may run for the whole patience (the
// driver's own default is shorter), and an exchange waits twice as long, so
// that the driver answers a script that ran out of time itself.
class WebDriverSession {
 public:
  WebDriverSession() = default;
  // The error text when no session could be had.
  std::optional<std::string> open(std::uint16_t port, const std::string& binary, std::chrono::seconds patience) {
    port_ = port;
    patience_ = patience;
    nlohmann::json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", nlohmann::json::array({"--automation"})}}}}}}}};
    auto session = http_json(port_, "POST", "/session", &capabilities, patience_);
    if (!session || !(*session)["value"].contains("sessionId"))
      return "no session: " + (session ? session->dump() : std::string("timeout"));
    id_ = (*session)["value"]["sessionId"].get<std::string>();
    command("POST", "/timeouts",
            {{"script", std::chrono::duration_cast<std::chrono::milliseconds>(patience_).count()}});
    return std::nullopt;
  }
  // Ends the session (and with it the program it drives).
  void close() {
    if (id_.empty()) return;
    http_json(port_, "DELETE", "/session/" + id_, nullptr, patience_);
    id_.clear();
  }
  bool is_open() const { return !id_.empty(); }

  nlohmann::json command(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nlohmann::json::object()) const {
    auto answer =
        http_json(port_, method, "/session/" + id_ + path, method == "GET" ? nullptr : &body, 2 * patience_);
    return answer ? (*answer)["value"] : nlohmann::json("no answer from the driver");
  }

  // {ok: value} or {err: rejection} of a promise-valued script expression.
  nlohmann::json invoke(const std::string& call) const {
    const std::string source =
        "var done = arguments[arguments.length - 1]; Promise.resolve().then(function () { return " + call +
        "; }).then(function (v) { done({ok: v === undefined ? null : v}); }, function (e) { done({err: e}); });";
    return command("POST", "/execute/async", {{"script", source}, {"args", nlohmann::json::array()}});
  }

 private:
  std::uint16_t port_ = 0;
  std::chrono::seconds patience_{60};
  std::string id_;
};

}  // namespace tessaron::test_support
