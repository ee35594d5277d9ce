// The session-token entry on the Secret Service through libsecret's
// synchronous calls (each runs a main context of its own, so any thread that
// may block can make them). A handle's calls share a cancellable of its own,
// cancelled when its stop is requested. Items and collections are looked up without
// unlocking; what is locked is unlocked by one call at a time, so that calls
// which overlap on a locked keyring put up one prompt between them.

#include "tessaron/platform/secret_service/keyring.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tessaron/text/utf.hpp"

namespace tessaron::platform::secret_service {

namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ItemList {
  GList* list = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
  std::vector<SecretItem*> items() const {
    std::vector<SecretItem*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(static_cast<SecretItem*>(l->data));
    return out;
  }
};

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string message_of(const GError* error) {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string("unknown error");
}

// Failures that mean the store cannot be used now rather than that it broke.
bool means_no_access(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == SECRET_ERROR)
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
      default: return false;
    }
  }
  return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

VaultError classify(const GError* error) {
  auto status = message_of(error);
  return means_no_access(error) ? VaultError::no_storage_access(status) : VaultError::platform_failure(status);
}

VaultError locked() { return VaultError::no_storage_access("the secret is locked and could not be unlocked"); }

std::string path_of(SecretItem* item) {
  const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  return path != nullptr ? std::string(path) : std::string("(unnamed item)");
}

}  // namespace

// What the keyring's handles share: the one unlock under way.
struct Keyring::Shared {
  std::mutex mutex;
  std::condition_variable unlock_ended;
  bool unlocking = false;

  // Wakes the calls waiting for another's unlock, so that a stopped one
  // sees its stop.
  void wake() {
    { std::lock_guard lock(mutex); }  // a waiter between its check and its wait sees it
    unlock_ended.notify_all();
  }

  static VaultError stopped() { return VaultError::platform_failure("the call was stopped"); }
};

namespace {

// A handle's own cancellable, cancelled when the handle's stop is
// requested; the stop also wakes a wait for another call's unlock. (The
// service ends a cancelled unlock prompt when it gets to it: not always at
// once.)
class Cancellation {
 public:
  Cancellation(std::stop_token stop, std::shared_ptr<Keyring::Shared> shared)
      : shared_(std::move(shared)), on_stop_(std::move(stop), Wake{this}) {}
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  GCancellable* get() const { return cancellable_.get(); }
  bool stopped() const { return g_cancellable_is_cancelled(cancellable_.get()) != FALSE; }

  // Asks the service to unlock `objects` (items or collections): the user
  // is prompted, for as long as that takes. While another call's unlock is
  // under way this one waits for it to end instead of prompting again. Either
  // way the caller then looks again and reports what is still locked.
  std::expected<void, VaultError> unlock(SecretService* service, GList* objects) {
    auto& shared = *shared_;
    std::unique_lock lock(shared.mutex);
    if (shared.unlocking) {
      shared.unlock_ended.wait(lock, [&] { return !shared.unlocking || stopped(); });
      if (stopped()) return std::unexpected(Keyring::Shared::stopped());
      return {};
    }
    shared.unlocking = true;
    lock.unlock();
    GError* raw = nullptr;
    secret_service_unlock_sync(service, objects, get(), nullptr, &raw);
    ErrorPtr error(raw);
    lock.lock();
    shared.unlocking = false;
    lock.unlock();
    shared.unlock_ended.notify_all();
    if (error) return std::unexpected(classify(error.get()));
    return {};
  }

 private:
  struct Wake {
    Cancellation* self;
    void operator()() const noexcept {
      g_cancellable_cancel(self->cancellable_.get());
      self->shared_->wake();
    }
  };

  ObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  std::shared_ptr<Keyring::Shared> shared_;
  std::stop_callback<Wake> on_stop_;  // last: it may run at once, on the rest
};

class Entry final : public TokenVault {
 public:
  Entry(ObjectPtr<SecretService> service, std::string service_name, std::string account,
        std::unique_ptr<Cancellation> cancel)
      : service_(std::move(service)),
        service_name_(std::move(service_name)),
        account_(std::move(account)),
        cancel_(std::move(cancel)) {}

  // Calls that overlap (this program's or another's) may remove or replace
  // the item between its search and its use: the call then looks again, a
  // few times, and answers as the keyring then stands.
  std::expected<std::optional<std::string>, VaultError> get() override {
    return again_while_vanishing<std::optional<std::string>>([this] { return get_once(); },
                                                             std::optional<std::string>());
  }

  std::expected<void, VaultError> set(std::string_view token) override {
    return again_while_vanishing<void>([this, token] { return set_once(token); });
  }

  std::expected<void, VaultError> remove() override {
    // What vanished in the end was removed all the same.
    return again_while_vanishing<void>([this] { return remove_once(); }, std::true_type{});
  }

 private:
  // A failure, and whether it is an item that went away meanwhile.
  struct Failure {
    VaultError error;
    bool vanished = false;
  };
  template <class T>
  using Attempt = std::expected<T, Failure>;

  static constexpr int kAttempts = 4;

  static Failure failure_of(const GError* error) { return {classify(error), vanished(error)}; }

  // The object named in a call that no longer exists.
  static bool vanished(const GError* error) {
    if (error == nullptr) return false;
    if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE ||
         error->code == G_DBUS_ERROR_UNKNOWN_METHOD))
      return true;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool gone = remote != nullptr && std::string_view(remote) == "org.freedesktop.Secret.Error.NoSuchObject";
    g_free(remote);
    return gone;
  }

  // Runs the attempt until it does not meet a vanished item, at most
  // kAttempts times; after the last, `settled` (when given) is the answer.
  template <class T, class F, class Settled = std::false_type>
  std::expected<T, VaultError> again_while_vanishing(F attempt, Settled settled = {}) {
    for (int i = 1;; ++i) {
      Attempt<T> outcome = attempt();
      if (outcome) {
        if constexpr (std::is_void_v<T>) return {};
        else return std::move(*outcome);
      }
      if (!outcome.error().vanished || i == kAttempts) {
        if constexpr (!std::is_same_v<Settled, std::false_type>) {
          if (outcome.error().vanished) {
            if constexpr (std::is_void_v<T>) return {};
            else return T(std::move(settled));
          }
        }
        return std::unexpected(std::move(outcome.error().error));
      }
    }
  }

  Attempt<std::optional<std::string>> get_once() {
    ItemList found;
    if (auto searched = search(found, SECRET_SEARCH_LOAD_SECRETS); !searched) return std::unexpected(searched.error());
    auto items = found.items();
    if (items.empty()) return std::optional<std::string>();
    if (items.size() > 1) return std::unexpected(Failure{ambiguous(items)});
    if (secret_item_get_locked(items[0])) return std::unexpected(Failure{locked()});
    ValuePtr value(secret_item_get_secret(items[0]));
    // Found, but gone before its secret came.
    if (!value) return std::unexpected(Failure{VaultError::platform_failure("the item's secret was not delivered"), true});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    if (!text::is_valid_utf8(text)) return std::unexpected(Failure{VaultError::bad_encoding()});
    return std::optional<std::string>(std::move(text));
  }

  Attempt<void> set_once(std::string_view token) {
    ValuePtr value(secret_value_new(token.empty() ? "" : token.data(), static_cast<gssize>(token.size()), "text/plain"));
    ItemList found;
    // A failed search still leads to a new item: its failure, if the store
    // is unusable, is the one reported.
    if (auto searched = search(found, SECRET_SEARCH_NONE); searched) {
      auto items = found.items();
      if (items.size() > 1) return std::unexpected(Failure{ambiguous(items)});
      if (items.size() == 1) {
        if (secret_item_get_locked(items[0])) return std::unexpected(Failure{locked()});
        GError* raw = nullptr;
        if (!secret_item_set_secret_sync(items[0], value.get(), cancel_->get(), &raw))
          return std::unexpected(failure_of(ErrorPtr(raw).get()));
        return {};
      }
    } else if (searched.error().vanished) {
      return std::unexpected(searched.error());
    }
    if (auto unlocked = unlock_default_collection(); !unlocked) return std::unexpected(Failure{unlocked.error()});
    GError* raw = nullptr;
    if (!secret_service_store_sync(service_.get(), nullptr, attributes().get(), SECRET_COLLECTION_DEFAULT,
                                   service_name_.c_str(), value.get(), cancel_->get(), &raw))
      return std::unexpected(failure_of(ErrorPtr(raw).get()));
    return {};
  }

  Attempt<void> remove_once() {
    ItemList found;
    if (auto searched = search(found, SECRET_SEARCH_NONE); !searched) return std::unexpected(searched.error());
    for (SecretItem* item : found.items()) {
      if (secret_item_get_locked(item)) return std::unexpected(Failure{locked()});
      GError* raw = nullptr;
      if (!secret_item_delete_sync(item, cancel_->get(), &raw)) return std::unexpected(failure_of(ErrorPtr(raw).get()));
    }
    return {};
  }

  struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
  };
  using Table = std::unique_ptr<GHashTable, TableUnref>;

  Table attributes() const {
    Table table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<gchar*>("service"), const_cast<gchar*>(service_name_.c_str()));
    g_hash_table_insert(table.get(), const_cast<gchar*>("account"), const_cast<gchar*>(account_.c_str()));
    return table;
  }

  // Every matching item of every collection, unlocked where the user lets
  // it be (an item that stays locked is reported by the caller).
  Attempt<void> search(ItemList& out, SecretSearchFlags extra) const {
    if (auto found = search_once(out, extra); !found) return found;
    GList* locked_items = nullptr;
    for (SecretItem* item : out.items())
      if (secret_item_get_locked(item)) locked_items = g_list_prepend(locked_items, item);
    if (locked_items == nullptr) return {};
    auto unlocked = cancel_->unlock(service_.get(), locked_items);
    g_list_free(locked_items);
    if (!unlocked) return std::unexpected(Failure{unlocked.error()});
    ItemList again;
    if (auto found = search_once(again, extra); !found) return found;
    std::swap(out.list, again.list);
    return {};
  }

  Attempt<void> search_once(ItemList& out, SecretSearchFlags extra) const {
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra);
    GError* raw = nullptr;
    out.list = secret_service_search_sync(service_.get(), nullptr, attributes().get(), flags, cancel_->get(), &raw);
    if (raw != nullptr) return std::unexpected(failure_of(ErrorPtr(raw).get()));
    return {};
  }

  // A new item goes into the default collection, which must be unlocked for
  // it. Without a default collection the store itself reports the failure.
  std::expected<void, VaultError> unlock_default_collection() const {
    GError* raw = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel_->get(), &raw));
    ErrorPtr error(raw);
    if (!collection || !secret_collection_get_locked(collection.get())) return {};
    GList objects{collection.get(), nullptr, nullptr};
    return cancel_->unlock(service_.get(), &objects);
  }

  static VaultError ambiguous(const std::vector<SecretItem*>& items) {
    std::vector<std::string> paths;
    for (SecretItem* item : items) paths.push_back(path_of(item));
    return VaultError::ambiguous(paths);
  }

  ObjectPtr<SecretService> service_;
  std::string service_name_;
  std::string account_;
  std::unique_ptr<Cancellation> cancel_;
};

}  // namespace

Keyring::Keyring() : shared_(std::make_shared<Shared>()) {}

Keyring::~Keyring() = default;

std::expected<std::unique_ptr<TokenVault>, VaultError> Keyring::open(std::string_view service,
                                                                       std::string_view account, std::stop_token stop) {
  if (auto checked = check_entry(service, account); !checked) return std::unexpected(checked.error());
  if (stop.stop_requested()) return std::unexpected(Shared::stopped());
  auto cancel = std::make_unique<Cancellation>(std::move(stop), shared_);
  // Every failure to reach the service means there is no store to use: no
  // session bus, nothing serving secrets on it, or no session with it.
  GError* raw = nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel->get(), &raw));
  if (!bus) return std::unexpected(VaultError::no_storage_access(message_of(ErrorPtr(raw).get())));
  ObjectPtr<SecretService> opened(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancel->get(), &raw));
  if (!opened) return std::unexpected(VaultError::no_storage_access(message_of(ErrorPtr(raw).get())));
  return std::make_unique<Entry>(std::move(opened), std::string(service), std::string(account), std::move(cancel));
}

}  // namespace tessaron::platform::secret_service
