#pragma once

// Managed state of the application: one shared instance per type, registered
// once (by the set-up hook) and fetched by type from any thread.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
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

  // Throws std::logic_error when the type was never registered (a wiring
  // fault of the program, not a run-time condition).
  template <class T>
  std::shared_ptr<T> get() const {
    auto value = try_get<T>();
    if (!value) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tessaron::app
