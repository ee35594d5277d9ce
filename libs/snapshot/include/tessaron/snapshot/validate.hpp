#pragma once

// The check a capture runs on its finished rich clipboard snapshot: counts,
// sizes and asset references against the capture's limits, each failure
// with its own message.

#include <expected>
#include <string>

#include "tessaron/snapshot/model.hpp"

namespace tessaron::snapshot {

// Checks a finished snapshot against its limits and references, stopping at
// the first failure with its message:
//   "Invalid rich clipboard snapshot header"    version, platform, 1-32 items
//   "Clipboard asset count limit exceeded"      more than 128 assets
//   "Invalid or duplicate clipboard asset ID"
//   "Clipboard asset size limit exceeded"       an asset above 8 MiB
//   "Clipboard asset total size overflow"
//   "Clipboard asset content type mismatch"
//   "Clipboard total asset size limit exceeded" above 32 MiB in all
//   "Invalid clipboard format status or asset reference"
//   "Clipboard preview reference is missing"
//   "Clipboard format count limit exceeded"     more than 128 formats in all
// Derived text, HTML and structures are not looked at (the capture keeps
// them within their budget as it builds the items).
std::expected<void, std::string> validate_snapshot(const RichClipboardContent& content);

}  // namespace tessaron::snapshot
