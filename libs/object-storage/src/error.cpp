// The codes and messages of the upload errors.
#include "tessaron/object-storage/error.hpp"

#include <fmt/format.h>

namespace tessaron::object_storage {

std::string UploadError::code() const {
  switch (kind_) {
    case Kind::refused: return "denied";
    case Kind::too_large: return "too_large";
    case Kind::network: return "network";
    case Kind::status: return fmt::format("status:{}", status_);
    case Kind::source: return "unsupported_source";
  }
  return "network";
}

std::string UploadError::message() const {
  switch (kind_) {
    case Kind::refused: return "Upload refused by policy";
    case Kind::too_large: return "Upload is larger than allowed";
    case Kind::network: return "Upload failed: could not reach the server";
    case Kind::status: return fmt::format("Upload failed with HTTP status {}", status_);
    case Kind::source: return "Upload source is unavailable";
  }
  return "Upload failed: could not reach the server";
}

}  // namespace tessaron::object_storage
