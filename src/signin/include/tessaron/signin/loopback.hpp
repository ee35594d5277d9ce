#pragma once

// The one-shot loopback listener that receives the browser's redirect at the
// end of a sign-in: a TCP socket on 127.0.0.1 at a port the system picks,
// served by a thread of its own.
//
// A redirect is a request that is an HTTP/1.x GET whose request target is a
// path with a query ("/...?..."); the configured check decides whether it is
// this sign-in's. The first one that passes is answered with the configured
// page, the callback is called once with what the check made of it, and the
// listener ends. Anything else is answered and left alone, the listener
// waiting on with its port: a redirect the check refuses gets 400, a GET
// without a query (a browser's favicon request) 404, another method 405, a
// request that is not HTTP 400, and a connection that sends nothing (a
// browser's pre-connection) is closed after a while. Several connections are
// read at once, so an idle or slow one cannot hold up the redirect.
//
// A listener is stopped through a signal of its own that only this process
// can raise, never through its port; a stopped listener never calls its
// callback.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaron::signin::loopback {

struct Config {
  // The body of the answer to the redirect (HTML).
  std::string page;
  // Called on the listener's thread with the complete URL of each redirect
  // ("http://127.0.0.1:{port}" and the request target), before it is
  // answered: what it carries for the callback, or none when it is not this
  // sign-in's redirect.
  std::function<std::optional<std::string>(const std::string& url)> check;
  // Called on the listener's thread with the listener's port and what the
  // check made of the redirect, once the page has been written and while the
  // port is still held; the listener ends after it.
  std::function<void(std::uint16_t port, const std::string& carried)> callback;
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
