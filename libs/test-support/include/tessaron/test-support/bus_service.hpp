// A stand-in service on a session bus for tests: connects to the bus at an
// address, has the service register its objects, owns the service's
// well-known name, and answers calls from a main context on a thread of its
// own until stopped.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace tessaron::test_support {

class BusService {
 public:
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  virtual ~BusService() { stop(); }

  // True once the objects are registered and the name is owned (as its
  // primary owner) within `patience`.
  bool start(const std::string& address, std::chrono::seconds patience = std::chrono::seconds(30)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    auto ready = std::make_shared<std::promise<bool>>();
    auto started = ready->get_future();
    thread_ = std::thread([this, address, ready] { run(address, *ready); });
    return started.wait_for(patience) == std::future_status::ready && started.get();
  }

  void stop() {
    if (!thread_.joinable()) return;
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    loop_ = nullptr;
    context_ = nullptr;
  }

 protected:
  explicit BusService(std::string name) : name_(std::move(name)) {}

  // Registers the service's objects on the bus, on the service's thread.
  virtual bool register_objects(GDBusConnection* bus) = 0;

  // The service's connection (while it runs) and main context.
  GDBusConnection* bus() const { return bus_; }
  GMainContext* context() const { return context_; }

 private:
  void run(const std::string& address, std::promise<bool>& ready) {
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = bus_ != nullptr && register_objects(bus_);
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name_.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          nullptr);
      guint code = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &code);
        g_variant_unref(reply);
      }
      ok = code == 1;  // the primary owner
    }
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    g_main_context_pop_thread_default(context_);
  }

  std::string name_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace tessaron::test_support
