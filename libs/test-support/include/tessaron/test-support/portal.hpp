// A stand-in desktop portal for tests: owns org.freedesktop.portal.Desktop
// on a session bus and offers GlobalShortcuts (CreateSession and
// BindShortcuts answered at once through their request's Response signal,
// sessions closed through org.freedesktop.portal.Session), recording each
// call; `activate` emits Activated for a bound session. Runs its own main
// context on a thread of its own. Also a private session bus (dbus-daemon)
// for a test, ended by its process id.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessaron/test-support/bus_service.hpp"
#include "tessaron/test-support/desktop.hpp"
#include "tessaron/test-support/processes.hpp"

namespace tessaron::test_support {

// Hands a test a bus address read from a pipe, and a fake service that answers shortcut requests
// over that kind of bus. Client calls arrive in on_call(), which records them, replies with a
// request path and then signals the result on that path. Bindings collected this way come back
// through bound(), and passing one to activate() queues it for the context thread to emit. One
// mutex guards the records shared between the test and that thread.
class PrivateBus {
 public:
  // The address, or none when dbus-daemon is missing or does not start.
  std::optional<std::string> start() {
    if (!on_path("dbus-daemon")) return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    // The daemon prints its address to descriptor 3, so the pipe's write end goes along with the
    // spawn. One pid is kept, so call start() once per object.
    pid_ = spawn_logged({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, environment({}), "/dev/null",
                        fds[1]);
    ::close(fds[1]);
    // With this process's write end closed, a daemon that dies early gives end of file instead of
    // the full 30 s wait.
    auto address = read_line(fds[0], std::chrono::seconds(30));
    ::close(fds[0]);
    return address && !address->empty() ? address : std::nullopt;
  }
  ~PrivateBus() {
    if (pid_ > 0) end_process(pid_);
  }

 private:
  pid_t pid_ = -1;
};

class GlobalShortcutsPortal final : public BusService {
 public:
  struct Bound {
    std::string session, id, preferred_trigger;
  };

  GlobalShortcutsPortal() : BusService("org.freedesktop.portal.Desktop") {}
  // Stops while the mutex and vectors still exist, because the callbacks use them; in the base
  // destructor they would already be gone.
  ~GlobalShortcutsPortal() override { stop(); }

  // What was asked, in order: "CreateSession", "BindShortcuts", "Close".
  std::vector<std::string> calls() {
    // Returns a copy made under the lock, since the context thread may append while the test
    // reads.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Bound> bound() {
    std::lock_guard lock(mutex_);
    return bound_;
  }
  // Emits Activated for the session's shortcut.
  void activate(const Bound& shortcut) {
    {
      // The lock ends before the invoke below: GLib may run the callback at once on this thread,
      // and locking the same mutex again would deadlock.
      std::lock_guard lock(mutex_);
      to_activate_.emplace_back(shortcut.session, shortcut.id);
    }
    g_main_context_invoke_full(
        context(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GlobalShortcutsPortal*>(data);
          std::lock_guard lock(self->mutex_);
          // Drains the whole queue, so after two quick activate() calls the first callback may
          // emit both signals and the second find nothing.
          for (auto& [session, id] : self->to_activate_)
            g_dbus_connection_emit_signal(self->bus(), nullptr, "/org/freedesktop/portal/desktop",
                                          "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                          g_variant_new("(osta{sv})", session.c_str(), id.c_str(), guint64{1}, nullptr),
                                          nullptr);
          self->to_activate_.clear();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

 private:
  // The order of the interfaces matters: they are registered by index, GlobalShortcuts as 0 and
  // Session as 1.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
      "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<property name='version' type='u' access='read'/>"
      "</interface><interface name='org.freedesktop.portal.Session'><method name='Close'/></interface></node>";

  // The request path of a call: the sender's unique name and its token.
  static std::string request_path(const gchar* sender, GVariant* options) {
    // Drops the leading colon and replaces dots, which object paths do not allow: ":1.42" without
    // a token gives ".../request/1_42/t".
    std::string name = sender != nullptr ? sender + 1 : "";
    for (char& c : name)
      if (c == '.') c = '_';
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    return "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
  }

  void respond(const std::string& path, const gchar* sender, GVariant* results) {
    // Sent to the caller alone, not broadcast; the floating `results` is consumed by the tuple.
    g_dbus_connection_emit_signal(bus(), sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, results), nullptr);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GlobalShortcutsPortal*>(data);
    std::string_view name(method);
    {
      // Recorded before any reply, so a client that has its answer can count on calls() showing
      // the call.
      std::lock_guard lock(self->mutex_);
      self->calls_.emplace_back(name);
    }
    if (name == "Close") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    GVariantDict results;
    g_variant_dict_init(&results, nullptr);
    std::string path;
    if (name == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      path = request_path(sender, options);
      const gchar* token = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &token);
      std::string session = "/org/freedesktop/portal/desktop/session/stand_in/" + std::string(token);
      // Released only now, because `token` points into `options` until the session path has been
      // built.
      g_variant_unref(options);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      // The session object exists before its handle is announced, so the client can call Close as
      // soon as it learns the path.
      g_dbus_connection_register_object(self->bus(), session.c_str(), node->interfaces[1], &vtable, self, nullptr,
                                        nullptr);
      g_dbus_node_info_unref(node);
      g_variant_dict_insert(&results, "session_handle", "s", session.c_str());
    } else {
      const gchar* session = nullptr;
      GVariantIter* shortcuts = nullptr;
      const gchar* parent = nullptr;
      GVariant* options = nullptr;
      g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
      path = request_path(sender, options);
      const gchar* id = nullptr;
      GVariant* properties = nullptr;
      // Each round yields a new reference to `properties`, released at the end of the body; `id`
      // and `trigger` are borrowed and copied into Bound first.
      while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
        const gchar* trigger = "";
        g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
        std::lock_guard lock(self->mutex_);
        self->bound_.push_back({session, id, trigger});
        g_variant_unref(properties);
      }
      g_variant_iter_free(shortcuts);
      g_variant_unref(options);
    }
    // The reply goes out before the Response signal, so the client knows the request path when the
    // result arrives.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    self->respond(path, sender, g_variant_dict_end(&results));
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
    // `version` is the one readable property declared, so the name needs no check.
    return g_variant_new_uint32(1);
  }

  bool register_objects(GDBusConnection* bus) override {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    // Registration returns 0 on failure, which becomes false here.
    const bool ok = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr) != 0;
    g_dbus_node_info_unref(node);
    return ok;
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Bound> bound_;
  std::vector<std::pair<std::string, std::string>> to_activate_;
};

}  // namespace tessaron::test_support
