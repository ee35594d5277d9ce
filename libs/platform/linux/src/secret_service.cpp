// The session-token entry on the Secret Service through libsecret's
// synchronous calls (each runs a main context of its own, so any thread that
// may block can make them).

#include "tessaron/platform/secret_service/keyring.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>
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

class Entry final : public TokenVault {
 public:
  Entry(ObjectPtr<SecretService> service, std::string service_name, std::string account)
      : service_(std::move(service)), service_name_(std::move(service_name)), account_(std::move(account)) {}

  std::expected<std::optional<std::string>, VaultError> get() override {
    ItemList found;
    if (auto searched = search(found, SECRET_SEARCH_LOAD_SECRETS); !searched) return std::unexpected(searched.error());
    auto items = found.items();
    if (items.empty()) return std::optional<std::string>();
    if (items.size() > 1) return std::unexpected(ambiguous(items));
    if (secret_item_get_locked(items[0])) return std::unexpected(locked());
    ValuePtr value(secret_item_get_secret(items[0]));
    if (!value) return std::unexpected(VaultError::platform_failure("the item's secret was not delivered"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    if (!text::is_valid_utf8(text)) return std::unexpected(VaultError::bad_encoding());
    return std::optional<std::string>(std::move(text));
  }

  std::expected<void, VaultError> set(std::string_view token) override {
    ValuePtr value(secret_value_new(token.empty() ? "" : token.data(), static_cast<gssize>(token.size()), "text/plain"));
    ItemList found;
    // A failed search still leads to a new item: its failure, if the store
    // is unusable, is the one reported.
    if (search(found, SECRET_SEARCH_NONE)) {
      auto items = found.items();
      if (items.size() > 1) return std::unexpected(ambiguous(items));
      if (items.size() == 1) {
        if (secret_item_get_locked(items[0])) return std::unexpected(locked());
        GError* raw = nullptr;
        if (!secret_item_set_secret_sync(items[0], value.get(), nullptr, &raw)) return std::unexpected(classify(ErrorPtr(raw).get()));
        return {};
      }
    }
    GError* raw = nullptr;
    if (!secret_service_store_sync(service_.get(), nullptr, attributes().get(), SECRET_COLLECTION_DEFAULT,
                                   service_name_.c_str(), value.get(), nullptr, &raw))
      return std::unexpected(classify(ErrorPtr(raw).get()));
    return {};
  }

  std::expected<void, VaultError> remove() override {
    ItemList found;
    if (auto searched = search(found, SECRET_SEARCH_NONE); !searched) return std::unexpected(searched.error());
    for (SecretItem* item : found.items()) {
      if (secret_item_get_locked(item)) return std::unexpected(locked());
      GError* raw = nullptr;
      if (!secret_item_delete_sync(item, nullptr, &raw)) return std::unexpected(classify(ErrorPtr(raw).get()));
    }
    return {};
  }

 private:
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

  // Every matching item of every collection, unlocked where the service
  // lets it be (an item that stays locked is reported by the caller).
  std::expected<void, VaultError> search(ItemList& out, SecretSearchFlags extra) const {
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    GError* raw = nullptr;
    out.list = secret_service_search_sync(service_.get(), nullptr, attributes().get(), flags, nullptr, &raw);
    if (raw != nullptr) return std::unexpected(classify(ErrorPtr(raw).get()));
    return {};
  }

  static VaultError ambiguous(const std::vector<SecretItem*>& items) {
    std::vector<std::string> paths;
    for (SecretItem* item : items) paths.push_back(path_of(item));
    return VaultError::ambiguous(paths);
  }

  ObjectPtr<SecretService> service_;
  std::string service_name_;
  std::string account_;
};

}  // namespace

std::expected<std::unique_ptr<TokenVault>, VaultError> Keyring::open(std::string_view service,
                                                                       std::string_view account) {
  if (auto checked = check_entry(service, account); !checked) return std::unexpected(checked.error());
  // Every failure to reach the service means there is no store to use: no
  // session bus, nothing serving secrets on it, or no session with it.
  GError* raw = nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) return std::unexpected(VaultError::no_storage_access(message_of(ErrorPtr(raw).get())));
  ObjectPtr<SecretService> opened(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  if (!opened) return std::unexpected(VaultError::no_storage_access(message_of(ErrorPtr(raw).get())));
  return std::make_unique<Entry>(std::move(opened), std::string(service), std::string(account));
}

}  // namespace tessaron::platform::secret_service
