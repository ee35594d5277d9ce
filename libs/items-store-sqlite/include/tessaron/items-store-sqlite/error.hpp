#pragma once

// The store's one error type: the kind of failure, its text as the
// interface shows it, and the status that only invalid input carries; with
// the Result and Status aliases every store call answers with.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tessaron::items_store_sqlite {

// Failure of a store operation. Only InvalidInput carries a status for the
// interface; the other kinds are shown behind their fixed prefixes.
class StoreError {
 public:
  enum class Kind { InvalidInput, Storage, Io, Json, Corrupt, RevClockFailure, SchemaTooNew };

  static StoreError invalid_input(std::string message, std::uint16_t status);
  static StoreError storage(std::string sqlite_message);
  static StoreError io(std::string message);
  static StoreError json(std::string message);
  static StoreError corrupt(std::string message);
  static StoreError rev_clock(std::string message);
  static StoreError schema_too_new(std::int64_t version);

  Kind kind() const noexcept { return kind_; }
  // The carried text without its prefix (the message of InvalidInput).
  const std::string& message() const noexcept { return message_; }
  std::optional<std::uint16_t> status() const noexcept;
  std::int64_t schema_version() const noexcept { return version_; }

  // The text shown for this error, e.g. "storage error: disk I/O error".
  std::string text() const;

  bool operator==(const StoreError&) const = default;

 private:
  StoreError(Kind kind, std::string message, std::uint16_t status = 0, std::int64_t version = 0)
      : kind_(kind), message_(std::move(message)), status_(status), version_(version) {}

  Kind kind_;
  std::string message_;
  std::uint16_t status_;
  std::int64_t version_;
};

template <class T>
using Result = std::expected<T, StoreError>;

using Status = Result<void>;

}  // namespace tessaron::items_store_sqlite
