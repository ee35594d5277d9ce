#pragma once

// Managed state of the application: one shared instance per type, registered
// once (by the set-up hook) and fetched by type from any thread. Code that
// will fetch a type declares the need when it is installed, under a name;
// start-up ends with that name when set-up finished without registering it,
// so a fetch never meets a missing value while the program runs.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>

namespace tessaron::app {

class StateRegistry {
 public:
  // False when a value of this type is already managed (the first one stays).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Declares that a value of this type must be managed once set-up ends.
  template <class T>
  void need(std::string_view name) {
    std::lock_guard lock(mutex_);
    needs_.emplace(std::type_index(typeid(T)), std::string(name));
  }

  // "The managed state {name} was never registered" for the first declared
  // need without a value.
  std::expected<void, std::string> check_needs() const {
    std::lock_guard lock(mutex_);
    for (const auto& [type, name] : needs_)
      if (!values_.contains(type)) return std::unexpected("The managed state " + name + " was never registered");
    return {};
  }

  // Throws std::logic_error when the type was never registered (a wiring
  // fault of the program that a declared need turns into a start-up error).
  template <class T>
  std::shared_ptr<T> get() const {
    auto value = try_get<T>();
    if (!value) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
  std::map<std::type_index, std::string> needs_;
};

}  // namespace tessaron::app
