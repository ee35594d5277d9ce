#pragma once

// The one-shot loopback listener that receives the browser's redirect at the
// end of a sign-in: a TCP socket on 127.0.0.1 at a port the system picks,
// served by a thread of its own.
//
// The redirect is the first request that is an HTTP/1.x GET whose request
// target is a path with a query ("/...?..."): the browser is answered with
// the configured page, the callback is called once with the redirect's
// complete URL ("http://127.0.0.1:{port}" and the target), and the listener
// ends. Anything else is answered and left alone: a GET without a query (a
// browser's favicon request) gets 404, another method 405, a request that is
// not HTTP 400, and a connection that sends nothing (a browser's
// pre-connection) is closed after a while. Several connections are served
// at once, so an idle one cannot hold up the redirect.
//
// A listener is stopped through a signal of its own that only this process
// can raise, never through its port; a stopped listener never calls its
// callback.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaron::signin::loopback {

struct Config {
  // The body of the answer to the redirect (HTML).
  std::string page;
  // Called on the listener's thread with the listener's port and the
  // redirect's URL, while the port is still held; the listener ends after it.
  std::function<void(std::uint16_t port, const std::string& url)> callback;
};

// Every listener of the process. Dropping it stops the listeners still
// running (without their callbacks) and waits for their threads.
class Listeners {
 public:
  Listeners() = default;
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;
  ~Listeners();

  // Binds and starts a listener; its port, or the text of the I/O error.
  std::expected<std::uint16_t, std::string> start(Config config);

  // Ends the listener waiting on `port` and waits for its thread; fails when
  // none waits there (it has ended, or it is handing over its redirect).
  std::expected<void, std::string> stop(std::uint16_t port);

  struct Listener;

 private:
  // Joins the threads of the listeners that have ended by themselves.
  void reap();

  std::mutex mutex_;
  std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace tessaron::signin::loopback
