#pragma once

// The in-memory secret store of tests: entries held as bytes (so a test can
// plant data that is not UTF-8), failures and exceptions scripted per
// operation, a hook run on every call, a count of the handles alive, and
// calls held until their stop is requested, as calls wait on a locked store.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "tessaron/platform/vault.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::platform::fake {

class Keyring final : public platform::Keyring {
 public:
  enum class Operation { open, get, set, remove };

  // Every later call of `op` fails with `error` (none: works again).
  void fail(Operation op, std::optional<VaultError> error) {
    std::lock_guard lock(mutex_);
    if (error) failures_[op] = std::move(*error);
    else failures_.erase(op);
  }
  // Every later call of `op` throws std::runtime_error(what) (none: stops).
  void throw_on(Operation op, std::optional<std::string> what) {
    std::lock_guard lock(mutex_);
    if (what) throws_[op] = std::move(*what);
    else throws_.erase(op);
  }
  // Runs before every call, outside the fake's lock, on the caller's thread.
  void on_call(std::function<void(Operation)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // Stores bytes as they are, bypassing set().
  void put_raw(const std::string& service, const std::string& account, std::string bytes) {
    std::lock_guard lock(mutex_);
    entries_[{service, account}] = std::move(bytes);
  }
  std::optional<std::string> stored(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  int live_handles() const { return live_->load(); }

  // Every later call of `op` waits until its stop is requested (for a
  // minute at most), then fails as a stopped call does.
  void hold_until_stopped(Operation op) {
    std::lock_guard lock(mutex_);
    held_ = op;
  }
  // The calls waiting in hold_until_stopped.
  int holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }

  std::expected<std::unique_ptr<TokenVault>, VaultError> open(std::string_view service, std::string_view account,
                                                               std::stop_token stop = {}) override {
    if (auto failed = enter(Operation::open, stop)) return std::unexpected(*failed);
    if (auto checked = check_entry(service, account); !checked) return std::unexpected(checked.error());
    return std::make_unique<Entry>(*this, std::string(service), std::string(account), std::move(stop));
  }

 private:
  using Key = std::pair<std::string, std::string>;

  class Entry final : public TokenVault {
   public:
    Entry(Keyring& owner, std::string service, std::string account, std::stop_token stop)
        : owner_(owner), key_(std::move(service), std::move(account)), stop_(std::move(stop)), live_(owner.live_) {
      live_->fetch_add(1);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() override { live_->fetch_sub(1); }

    std::expected<std::optional<std::string>, VaultError> get() override {
      if (auto failed = owner_.enter(Operation::get, stop_)) return std::unexpected(*failed);
      std::lock_guard lock(owner_.mutex_);
      auto it = owner_.entries_.find(key_);
      if (it == owner_.entries_.end()) return std::optional<std::string>();
      if (!text::is_valid_utf8(it->second)) return std::unexpected(VaultError::bad_encoding());
      return std::optional<std::string>(it->second);
    }
    std::expected<void, VaultError> set(std::string_view token) override {
      if (auto failed = owner_.enter(Operation::set, stop_)) return std::unexpected(*failed);
      std::lock_guard lock(owner_.mutex_);
      owner_.entries_[key_] = std::string(token);
      return {};
    }
    std::expected<void, VaultError> remove() override {
      if (auto failed = owner_.enter(Operation::remove, stop_)) return std::unexpected(*failed);
      std::lock_guard lock(owner_.mutex_);
      owner_.entries_.erase(key_);
      return {};
    }

   private:
    Keyring& owner_;
    Key key_;
    std::stop_token stop_;
    std::shared_ptr<std::atomic<int>> live_;
  };

  // Runs the hook, holds the call when told to, then answers a stopped
  // call's failure, the scripted failure of `op`, or throws.
  std::optional<VaultError> enter(Operation op, const std::stop_token& stop) {
    std::function<void(Operation)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(op);
    std::unique_lock lock(mutex_);
    if (held_ == op) {
      ++holding_;
      stopped_.wait_for(lock, stop, std::chrono::minutes(1), [] { return false; });
      --holding_;
    }
    if (stop.stop_requested()) return VaultError::platform_failure("the call was stopped");
    if (auto it = throws_.find(op); it != throws_.end()) throw std::runtime_error(it->second);
    if (auto it = failures_.find(op); it != failures_.end()) return it->second;
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any stopped_;
  std::optional<Operation> held_;
  int holding_ = 0;
  std::map<Key, std::string> entries_;
  std::map<Operation, VaultError> failures_;
  std::map<Operation, std::string> throws_;
  std::function<void(Operation)> hook_;
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace tessaron::platform::fake
