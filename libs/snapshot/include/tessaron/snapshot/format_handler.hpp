#pragma once

// What every native-format handler works with: the item's flavors, the
// fields handlers derive for it, and the context one capture hands them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/snapshot/model.hpp"

namespace tessaron::snapshot {

// One pasteboard type of the item as the capture hands it to handlers; bytes
// are present only for a captured type.
struct Flavor {
  std::string type;
  std::optional<std::string> bytes;
  FormatStatus status = FormatStatus::unavailable;
};

// What the handlers derive for one item; starts empty per item.
struct DerivedFields {
  std::optional<ClipboardStructure> structure;
  std::vector<std::string> images;            // preview asset ids, in order made
  std::vector<std::string> seen_image_bytes;  // byte strings the image handler tried
  std::optional<std::string> text;
  std::optional<std::string> html;
};

// Asset id -> file name in the capture folder ("localAssets" of a capture).
using LocalAssets = std::map<std::string, std::string>;

struct CaptureContext {
  std::span<const Flavor> flavors;
  const std::filesystem::path& capture_folder;
  std::vector<ClipboardAsset>& assets;  // shared by all items of the capture
  LocalAssets& local_assets;
  std::uint64_t asset_bytes = 0;  // sum of byte_length over `assets`
  DerivedFields& derived;
  std::optional<std::string> error_slot;  // a failing handler leaves its message here
};

class FormatHandler {
 public:
  virtual ~FormatHandler() = default;
  virtual std::string_view id() const noexcept = 0;
  virtual std::span<const std::string_view> depends_on() const noexcept = 0;
  virtual bool matches(std::span<const std::string> type_names, std::span<const Flavor> flavors) const = 0;
  virtual void capture(CaptureContext& context) const = 0;
};

struct DisabledHandler {
  std::string id;
  std::string reason;  // "dependency {} is disabled"
};

// The enabled handlers in dependency order, fixed for the life of the program.
struct FormatRegistry {
  std::vector<std::unique_ptr<const FormatHandler>> handlers;
  std::vector<DisabledHandler> disabled;  // requested but left out, in dependency order

  std::vector<std::string> ids() const;
};

}  // namespace tessaron::snapshot
