#pragma once

// Why an upload did not happen. The interface is handed only the short code;
// the message goes to the log.

#include <cstdint>
#include <string>

namespace tessaron::object_storage {

class UploadError {
 public:
  enum class Kind : std::uint8_t {
    refused,    // "denied": the ticket failed its checks
    too_large,  // "too_large": the file is longer than the ticket or the policy allows
    network,    // "network": the request did not go out or no answer came
    status,     // "status:<n>": the server answered outside 200 to 299
    source,     // "unsupported_source": the source is no readable regular file
  };

  static UploadError refused() { return UploadError(Kind::refused); }
  static UploadError too_large() { return UploadError(Kind::too_large); }
  static UploadError network() { return UploadError(Kind::network); }
  static UploadError http_status(std::uint16_t status) { return UploadError(Kind::status, status); }
  static UploadError source() { return UploadError(Kind::source); }

  Kind kind() const noexcept { return kind_; }
  // The HTTP status of the status kind; 0 for the others.
  std::uint16_t status() const noexcept { return status_; }

  // "denied", "too_large", "network", "status:412", "unsupported_source".
  std::string code() const;
  // "Upload refused by policy", "Upload failed with HTTP status 412", ...
  std::string message() const;

  bool operator==(const UploadError&) const = default;

 private:
  explicit UploadError(Kind kind, std::uint16_t status = 0) : kind_(kind), status_(status) {}
  Kind kind_;
  std::uint16_t status_;
};

}  // namespace tessaron::object_storage
