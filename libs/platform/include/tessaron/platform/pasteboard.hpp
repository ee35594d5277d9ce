#pragma once

// The general pasteboard (the system clipboard).
//
// Types are named with the macOS pasteboard vocabulary everywhere above this
// layer ("public.utf8-plain-text", "public.html", "public.png",
// "public.file-url", "org.nspasteboard.ConcealedType", ...); a backend maps
// its own names to and from them and passes any other type through under its
// own name, as an application-native type.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::platform {

// One representation as the pasteboard answered a bounded read.
struct PasteboardData {
  // Bytes the representation holds. When the read stopped at its bound this
  // is a lower bound above it (never more than the bound was asked for + 1
  // is guaranteed to be read).
  std::uint64_t length = 0;
  // The bytes, present exactly when length <= the bound of the read.
  std::optional<std::string> bytes;
};

// One item of the pasteboard as it was when the item list was taken.
class PasteboardItem {
 public:
  virtual ~PasteboardItem() = default;
  // The item's types in the owner's order, without repeats.
  virtual std::vector<std::string> types() const = 0;
  // The representation of `type`, reading at most max_bytes of it; none when
  // the pasteboard gives no data for the type (unknown type, refused or
  // failed conversion, timeout).
  virtual std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) = 0;
};

// One representation to write: its type and its bytes, borrowed for the
// call (the backend keeps a copy of its own for as long as it serves them).
struct WriteFlavor {
  std::string_view type;
  std::string_view data;
};
using WriteItem = std::vector<WriteFlavor>;

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Rises with every change of the pasteboard's contents, including the
  // contents going away. Cheap: no round trip to the system.
  virtual std::int64_t change_count() = 0;
  // The types of all items together, in order, without repeats.
  virtual std::vector<std::string> types() = 0;
  // The items as they are now; empty when the pasteboard is empty.
  virtual std::vector<std::unique_ptr<PasteboardItem>> items() = 0;

  // Replaces the contents with `items`, in order. Either the whole write
  // takes place or the pasteboard is left as it was; the answer is the
  // change count that this write produced (change_count() already includes
  // it when the call returns), or why the write failed.
  virtual std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) = 0;
};

}  // namespace tessaron::platform
