/*
 * Builds the store's errors and turns them into text. Each factory fixes the kind and stores a
 * message, except schema_too_new, which stores a version number instead. status() and text() then
 * decide by that kind what to expose, so a new kind needs a factory and a case in text().
 */
#include "tessaron/items-store-sqlite/error.hpp"

#include <fmt/format.h>

namespace tessaron::items_store_sqlite {

StoreError StoreError::invalid_input(std::string message, std::uint16_t status) {
  return {Kind::InvalidInput, std::move(message), status};
}
StoreError StoreError::storage(std::string sqlite_message) { return {Kind::Storage, std::move(sqlite_message)}; }
StoreError StoreError::io(std::string message) { return {Kind::Io, std::move(message)}; }
StoreError StoreError::json(std::string message) { return {Kind::Json, std::move(message)}; }
StoreError StoreError::corrupt(std::string message) { return {Kind::Corrupt, std::move(message)}; }
StoreError StoreError::rev_clock(std::string message) { return {Kind::RevClockFailure, std::move(message)}; }
StoreError StoreError::schema_too_new(std::int64_t version) { return {Kind::SchemaTooNew, {}, 0, version}; }

// The stored status has meaning for InvalidInput alone; other kinds give nullopt instead of the
// number they hold.
std::optional<std::uint16_t> StoreError::status() const noexcept {
  if (kind_ == Kind::InvalidInput) return status_;
  return std::nullopt;
}

std::string StoreError::text() const {
  switch (kind_) {
    // Input errors are shown without a prefix; storage("disk full") by contrast reads "storage
    // error: disk full".
    case Kind::InvalidInput: return message_;
    case Kind::Storage: return fmt::format("storage error: {}", message_);
    case Kind::Io: return fmt::format("io error: {}", message_);
    case Kind::Json: return fmt::format("json error: {}", message_);
    case Kind::Corrupt: return fmt::format("corrupt store: {}", message_);
    case Kind::RevClockFailure: return fmt::format("rev clock: {}", message_);
    case Kind::SchemaTooNew:
      return fmt::format("database schema version {} is newer than this build supports", version_);
  }
  return message_;
}

}  // namespace tessaron::items_store_sqlite
