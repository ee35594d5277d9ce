// The portal's GlobalShortcuts over GDBus. Every call and every signal runs
// on the worker's own main context: a request's Response signal is
// subscribed on the request path the portal will use (the sender's unique
// name and our handle token) before the call is made, and the caller waits
// for the answer. Activated is matched to the portal session of a hot key.

#include "tessaron/platform/portal/global_shortcuts.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "keysym_names.hpp"
#include "tessaron/platform/callback.hpp"

namespace tessaron::platform::portal {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kCallTimeoutMs = 10'000;
// A bind may wait for the user in the portal's dialog.
constexpr std::chrono::minutes kAnswerPatience{2};

// Takes ownership of `error` and frees it, so the caller must not use it afterwards. A null error
// gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The answer of one portal request: its response code (0: done) and results.
struct Answer {
  // Starts non-zero, so an answer that was never filled in does not read as done.
  std::uint32_t code = 2;
  GVariant* results = nullptr;  // owned
};

}  // namespace

// The worker thread dispatches the bus signals and the jobs given to `run`. Callers' threads build
// the requests and wait, so what both sides touch is guarded by the mutex, atomic, or fixed before
// the worker starts.
struct GlobalShortcuts::Impl {
  platform::MainLoop& loop;
  GMainContext* context = nullptr;
  GMainLoop* worker_loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::string sender_path;  // the unique name as a request path element
  std::thread worker;
  guint activated = 0;
  std::atomic<unsigned> tokens{0};

  struct Binding {
    std::string session;  // the portal session's object path
    std::function<void()> on_press;
  };
  // Guards `bound`, which the worker reads on a press while callers look up, add and erase. It
  // must not be held across `run`: the worker may be waiting for it in `on_activated`, and neither
  // side would then move.
  std::mutex mutex;
  std::map<std::string, Binding> bound;  // by trigger

  explicit Impl(platform::MainLoop& l) : loop(l) {}

  // The worker is not joinable when `open` failed before starting it; then there is nothing to
  // close and just the references are dropped. Otherwise the sessions are closed on the worker,
  // which must end before the loop and context it uses are released.
  ~Impl() {
    if (worker.joinable()) {
      run([this] {
        for (auto& [trigger, binding] : bound) close_session(binding.session);
        if (activated != 0) g_dbus_connection_signal_unsubscribe(bus, activated);
        // `close_session` only queues its message, so the flush sends the Close calls out before
        // the connection is let go.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        return true;
      });
      g_main_loop_quit(worker_loop);
      worker.join();
    }
    if (bus != nullptr) g_object_unref(bus);
    if (worker_loop != nullptr) g_main_loop_unref(worker_loop);
    if (context != nullptr) g_main_context_unref(context);
  }

  // Runs `fn` on the worker and waits for its result.
  template <class F>
  auto run(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    // The job lives on the heap until GLib's destroy notify deletes it. `fn` may capture the
    // caller's locals by reference because the caller stays blocked until the result is set. `fn`
    // has to return a value for `set_value`, which is why jobs with nothing to say return true.
    struct Job {
      F fn;
      std::promise<R> done;
    };
    auto* job = new Job{std::move(fn), {}};
    auto result = job->done.get_future();
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          j->done.set_value(j->fn());
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
    return result.get();
  }

  // Session and request tokens share one counter, so none repeats within this object. The first
  // registration takes tessaron1 for its session, tessaron2 for CreateSession and tessaron3 for
  // BindShortcuts.
  std::string next_token() { return fmt::format("tessaron{}", ++tokens); }

  // Sends Close without a callback: nothing waits for the reply and a failure goes unreported.
  void close_session(const std::string& session) {
    g_dbus_connection_call(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  // Calls `method` with `parameters` (whose options carry `token` as their
  // handle token) and waits for the request's Response. On the caller's thread.
  std::expected<Answer, std::string> request(const char* method, GVariant* parameters, const std::string& token) {
    // Shared between the waiting caller and the signal subscription, so a Response that comes
    // after the caller gave up still finds it alive. `answered` and `subscription` are touched on
    // the worker alone and need no lock.
    struct Pending {
      std::promise<Answer> answer;
      bool answered = false;
      guint subscription = 0;
    };
    auto pending = std::make_shared<Pending>();
    auto answer = pending->answer.get_future();
    // For the unique name :1.42 and the token tessaron2 this ends in /request/1_42/tessaron2. The
    // token must be the one sent as `handle_token`, or the Response arrives on a path nobody
    // listens to.
    const std::string path = fmt::format("{}/request/{}/{}", kPortalPath, sender_path, token);
    // A new variant is floating and the call would consume it. Sinking it here keeps a reference
    // of our own, released once the call is over.
    g_variant_ref_sink(parameters);
    auto called = run([&]() -> std::expected<void, std::string> {
      auto* holder = new std::shared_ptr<Pending>(pending);
      pending->subscription = g_dbus_connection_signal_subscribe(
          bus, nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection* c, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
            auto& p = **static_cast<std::shared_ptr<Pending>*>(data);
            // A promise can be set once, so a second Response, or one arriving after the wait was
            // abandoned, is dropped here.
            if (p.answered || !g_variant_is_of_type(args, G_VARIANT_TYPE("(ua{sv})"))) return;
            Answer a;
            // The `@` format hands over a new reference to the results, which passes with the
            // answer to whoever receives it.
            g_variant_get(args, "(u@a{sv})", &a.code, &a.results);
            p.answered = true;
            p.answer.set_value(a);
            // Comes last because ending the subscription also leads to the release of `holder`.
            g_dbus_connection_signal_unsubscribe(c, p.subscription);
          },
          holder, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
      GError* error = nullptr;
      // This blocks the worker, so a Response that arrives before the reply stays queued on its
      // context and is dispatched after this job returns.
      GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kInterface, method, parameters,
                                                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                    nullptr, &error);
      // A failed call brings no Response, so the subscription is ended here instead of in its
      // handler.
      if (reply == nullptr) {
        g_dbus_connection_signal_unsubscribe(bus, pending->subscription);
        return std::unexpected(take_error(error));
      }
      g_variant_unref(reply);
      return {};
    });
    g_variant_unref(parameters);
    if (!called) return std::unexpected(called.error());
    // The Response is dispatched on the worker, so this wait must not happen there. It comes on
    // top of the call's own timeout of ten seconds.
    if (answer.wait_for(kAnswerPatience) != std::future_status::ready) {
      run([&] {
        // The Response may have come between the timeout and this job; its handler has then
        // already unsubscribed. Setting `answered` afterwards silences a signal that is still
        // queued.
        if (!pending->answered) g_dbus_connection_signal_unsubscribe(bus, pending->subscription);
        pending->answered = true;
        return true;
      });
      return std::unexpected(std::string("the desktop portal did not answer"));
    }
    return answer.get();
  }

  // Runs on the worker. The handler is copied under the lock and posted to the main loop after it,
  // so a press already posted may still run after its hot key is unregistered. A session without a
  // binding is ignored.
  void on_activated(const std::string& session) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex);
      for (auto& [trigger, binding] : bound)
        if (binding.session == session) handler = binding.on_press;
    }
    if (handler) loop.post([handler] { platform::callback_boundary("A shortcut press", handler); });
  }
};

// The modifiers are added in a fixed order, so one combination always gives the same text, which
// also serves as the key of `bound`. Control and alt with a key named p give CTRL+ALT+p.
std::string GlobalShortcuts::trigger(const Hotkey& hotkey) {
  std::string out;
  if (hotkey.modifiers & Hotkey::control) out += "CTRL+";
  if (hotkey.modifiers & Hotkey::shift) out += "SHIFT+";
  if (hotkey.modifiers & Hotkey::alt) out += "ALT+";
  if (hotkey.modifiers & Hotkey::super) out += "LOGO+";
  return out + keysym_name(hotkey.key);
}

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> GlobalShortcuts::open(platform::MainLoop& loop,
                                                                                 const char* bus_address) {
  auto impl = std::make_unique<Impl>(loop);
  GError* error = nullptr;
  if (bus_address != nullptr)
    impl->bus = g_dbus_connection_new_for_address_sync(
        bus_address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  else
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (impl->bus == nullptr) return std::unexpected("no session bus: " + take_error(error));
  // GLib would otherwise end the whole process when the shared session bus connection closes.
  g_dbus_connection_set_exit_on_close(impl->bus, FALSE);

  // The portal offers the interface when it answers for its version.
  GVariant* version = g_dbus_connection_call_sync(
      impl->bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, &error);
  if (version == nullptr) return std::unexpected("the desktop portal offers no global shortcuts: " + take_error(error));
  g_variant_unref(version);

  // Turns the unique name into the form the portal uses in request paths: :1.42 becomes 1_42.
  std::string unique = g_dbus_connection_get_unique_name(impl->bus);
  if (!unique.empty() && unique[0] == ':') unique.erase(0, 1);
  for (char& c : unique)
    if (c == '.') c = '_';
  impl->sender_path = unique;

  impl->context = g_main_context_new();
  impl->worker_loop = g_main_loop_new(impl->context, FALSE);
  Impl* raw = impl.get();
  // The raw pointer stays valid because Impl's destructor joins the thread, and moving the
  // unique_ptr does not move the object. GDBus delivers signals to the thread-default context of
  // the subscribing thread, hence the push.
  impl->worker = std::thread([raw] {
    g_main_context_push_thread_default(raw->context);
    g_main_loop_run(raw->worker_loop);
    g_main_context_pop_thread_default(raw->context);
  });
  // Subscribing on the worker makes Activated arrive there. Waiting for this job also shows that
  // the loop is running, so a later quit cannot come too early and be lost.
  impl->run([raw] {
    raw->activated = g_dbus_connection_signal_subscribe(
        raw->bus, nullptr, kInterface, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
          if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(osta{sv})"))) return;
          const gchar* session = nullptr;
          // `&` borrows the string from `args`, which is enough because `on_activated` takes it as
          // a std::string of its own.
          g_variant_get(args, "(&o&st@a{sv})", &session, nullptr, nullptr, nullptr);
          static_cast<Impl*>(data)->on_activated(session);
        },
        raw, nullptr);
    return true;
  });
  return std::unique_ptr<GlobalShortcuts>(new GlobalShortcuts(std::move(impl)));
}

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlobalShortcuts::~GlobalShortcuts() = default;

// Takes the mutex itself, so it must not be called with the mutex held.
bool GlobalShortcuts::is_registered(const Hotkey& hotkey) {
  std::lock_guard lock(impl_->mutex);
  return impl_->bound.contains(trigger(hotkey));
}

// Blocks through two portal requests, so it belongs on neither the worker nor a thread that must
// stay responsive. Each hot key gets its own session: the shortcut id is the same for all of them,
// and the session is what tells presses apart.
std::expected<void, std::string> GlobalShortcuts::register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) {
  Impl& impl = *impl_;
  const std::string wanted = trigger(hotkey);
  if (is_registered(hotkey)) return std::unexpected(fmt::format("{} is already registered", wanted));

  const std::string session_token = impl.next_token();
  const std::string create_token = impl.next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  auto created = impl.request("CreateSession", g_variant_new("(a{sv})", &options), create_token);
  if (!created) return std::unexpected("the desktop portal could not open a shortcut session: " + created.error());
  std::string session;
  if (created->results != nullptr) {
    const gchar* handle = nullptr;
    // `&s` points into the results, so the handle is copied before they are released.
    if (g_variant_lookup(created->results, "session_handle", "&s", &handle) && handle != nullptr) session = handle;
    g_variant_unref(created->results);
  }
  if (created->code != 0 || session.empty())
    return std::unexpected(std::string("the desktop portal refused a shortcut session"));

  const std::string bind_token = impl.next_token();
  GVariantBuilder shortcuts, properties, bind_options;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("Show the Tessaron panel"));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(wanted.c_str()));
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", "show-panel", &properties);
  g_variant_builder_init(&bind_options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&bind_options, "{sv}", "handle_token", g_variant_new_string(bind_token.c_str()));
  auto bound = impl.request("BindShortcuts",
                            g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &bind_options),
                            bind_token);
  if (bound && bound->results != nullptr) g_variant_unref(bound->results);
  // The session is already open at this point, so a failed bind has to close it again.
  if (!bound || bound->code != 0) {
    impl.run([&] {
      impl.close_session(session);
      return true;
    });
    return std::unexpected(fmt::format("the desktop portal did not bind {}{}", wanted,
                                       bound ? std::string() : ": " + bound.error()));
  }
  std::lock_guard lock(impl.mutex);
  impl.bound[wanted] = Impl::Binding{session, std::move(on_press)};
  return {};
}

// A hot key that is not registered counts as success. The binding is erased first, so later
// Activated signals find no handler, and the session is closed after the lock is released because
// `run` waits for the worker.
std::expected<void, std::string> GlobalShortcuts::unregister(const Hotkey& hotkey) {
  std::optional<std::string> session;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->bound.find(trigger(hotkey));
    if (it == impl_->bound.end()) return {};
    session = it->second.session;
    impl_->bound.erase(it);
  }
  impl_->run([&] {
    impl_->close_session(*session);
    return true;
  });
  return {};
}

}  // namespace tessaron::platform::portal
