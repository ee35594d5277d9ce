/*
 * Tests validate_snapshot by taking a small valid snapshot, changing it and comparing the message
 * that comes back. The cases go from the header over the assets to the references and the format
 * count, mostly at a limit and one past it. Some hold two errors at once to pin down which is
 * reported, so reordering the validator's checks can break them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tessaron/snapshot/validate.hpp"

using namespace tessaron::snapshot;
using tessaron::snapshot::validate_snapshot;

namespace {

// The content type is tied to the kind: application/octet-stream for native assets, image/png for
// previews. Ten bytes by default stays far from the size limits.
ClipboardAsset native(std::string id, std::uint64_t bytes = 10) {
  return {std::move(id), AssetKind::native, "application/octet-stream", bytes};
}
ClipboardAsset preview(std::string id, std::uint64_t bytes = 10) {
  return {std::move(id), AssetKind::preview, "image/png", bytes};
}

// One item with one captured format and one preview.
RichClipboardContent base() {
  // The format names the native asset and the image list names the preview, so both references
  // resolve. A case that replaces the assets has to deal with items[0] as well if it is to get
  // past the references.
  RichClipboardContent c;
  c.assets = {native("n1"), preview("p1")};
  RichClipboardItem item;
  item.formats = {{"public.utf8-plain-text", FormatStatus::captured, "n1"}};
  item.images = {"p1"};
  c.items = {item};
  return c;
}

// Success becomes "ok", so one column of the table can hold both outcomes.
std::string message_of(const RichClipboardContent& c) {
  auto r = validate_snapshot(c);
  return r ? "ok" : r.error();
}

// Numbered ids keep the assets distinct; otherwise the duplicate check would answer in place of
// the size checks.
std::vector<ClipboardAsset> natives(std::size_t n, std::uint64_t bytes) {
  std::vector<ClipboardAsset> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(native("a" + std::to_string(i), bytes));
  return out;
}

}  // namespace

TEST(ValidateSnapshot, EachLimitAndOnePast) {
  struct Case {
    const char* name;
    std::function<void(RichClipboardContent&)> change;
    std::string expected;
  };
  // Clearing items[0] goes with replacing the assets, since its references to n1 and p1 would
  // otherwise fail. Four assets of 8388608 bytes make exactly 32 MiB. With a fifth the total is
  // past, yet the bad id after it is what gets reported, so the sum is judged only after the ids.
  const std::vector<Case> cases = {
      {"base", [](auto&) {}, "ok"},
      {"portable", [](auto& c) { c.platform = "portable"; }, "ok"},
      {"32 items", [](auto& c) { c.items.resize(32); }, "ok"},
      {"33 items", [](auto& c) { c.items.resize(33); }, "Invalid rich clipboard snapshot header"},
      {"0 items", [](auto& c) { c.items.clear(); }, "Invalid rich clipboard snapshot header"},
      {"version 2", [](auto& c) { c.version = 2; }, "Invalid rich clipboard snapshot header"},
      {"platform MacOS", [](auto& c) { c.platform = "MacOS"; }, "Invalid rich clipboard snapshot header"},
      {"128 assets", [](auto& c) { c.assets = natives(128, 1); c.items[0] = {}; }, "ok"},
      // Count is checked before any asset: the 129 duplicates go unnoticed.
      {"129 assets", [](auto& c) { c.assets.assign(129, native("same")); }, "Clipboard asset count limit exceeded"},
      {"asset of 8 MiB", [](auto& c) { c.assets[0].byte_length = 8'388'608; }, "ok"},
      {"asset of 8 MiB + 1", [](auto& c) { c.assets[0].byte_length = 8'388'609; }, "Clipboard asset size limit exceeded"},
      {"32 MiB in all", [](auto& c) { c.assets = natives(4, 8'388'608); c.items[0] = {}; }, "ok"},
      {"32 MiB + 1 in all",
       [](auto& c) { c.assets = natives(4, 8'388'608); c.assets.push_back(native("x", 1)); c.items[0] = {}; },
       "Clipboard total asset size limit exceeded"},
      {"id error after the total is past", [](auto& c) { c.assets = natives(5, 8'388'608); c.assets.push_back(native("bad.id")); },
       "Invalid or duplicate clipboard asset ID"},
      {"id of 64", [](auto& c) { c.assets.push_back(native(std::string(64, 'a'))); }, "ok"},
      {"id of 65", [](auto& c) { c.assets.push_back(native(std::string(65, 'a'))); }, "Invalid or duplicate clipboard asset ID"},
      {"empty id", [](auto& c) { c.assets.push_back(native("")); }, "Invalid or duplicate clipboard asset ID"},
      {"id with dot", [](auto& c) { c.assets.push_back(native("a.b")); }, "Invalid or duplicate clipboard asset ID"},
      {"non-ASCII id", [](auto& c) { c.assets.push_back(native("caf\xC3\xA9")); }, "Invalid or duplicate clipboard asset ID"},
      {"duplicate id", [](auto& c) { c.assets.push_back(preview("n1")); }, "Invalid or duplicate clipboard asset ID"},
      {"preview as jpeg", [](auto& c) { c.assets[1].content_type = "image/jpeg"; }, "Clipboard asset content type mismatch"},
      {"native as png", [](auto& c) { c.assets[0].content_type = "image/png"; }, "Clipboard asset content type mismatch"},
      {"captured without asset", [](auto& c) { c.items[0].formats[0].asset_id.reset(); },
       "Invalid clipboard format status or asset reference"},
      {"unavailable with asset", [](auto& c) { c.items[0].formats[0].status = FormatStatus::unavailable; },
       "Invalid clipboard format status or asset reference"},
      {"too_large without asset", [](auto& c) { c.items[0].formats.push_back({"x", FormatStatus::too_large, {}}); }, "ok"},
      {"captured naming a preview", [](auto& c) { c.items[0].formats[0].asset_id = "p1"; },
       "Invalid clipboard format status or asset reference"},
      {"captured naming nothing", [](auto& c) { c.items[0].formats[0].asset_id = "zz"; },
       "Invalid clipboard format status or asset reference"},
      {"image naming a native", [](auto& c) { c.items[0].images = {"n1"}; }, "Clipboard preview reference is missing"},
      {"128 formats over items",
       [](auto& c) {
         c.items.resize(4);
         // 4 * 32 = 128 formats, the limit for the snapshot as a whole. The status unavailable
         // goes without an asset, so the assets play no part.
         for (auto& item : c.items) item.formats.assign(32, {"t", FormatStatus::unavailable, {}});
       },
       "ok"},
      {"129 formats over items",
       [](auto& c) {
         c.items.resize(4);
         for (auto& item : c.items) item.formats.assign(32, {"t", FormatStatus::unavailable, {}});
         // Only the sum counts: the 33 formats of this item are one too many because the other
         // three hold 96.
         c.items[3].formats.push_back({"t", FormatStatus::unavailable, {}});
       },
       "Clipboard format count limit exceeded"},
      // A bad reference in a later item is reported before the format count.
      {"bad reference beats format count",
       [](auto& c) {
         c.items.resize(5);
         // 5 * 30 = 150 formats break the limit too, but the missing image in the last item is
         // reported.
         for (auto& item : c.items) item.formats.assign(30, {"t", FormatStatus::unavailable, {}});
         c.items[4].images = {"missing"};
       },
       "Clipboard preview reference is missing"},
      {"unreferenced asset", [](auto& c) { c.assets.push_back(native("spare")); }, "ok"},
      {"derived content not looked at", [](auto& c) { c.items[0].text = std::string(600'000, 'x'); }, "ok"},
  };
  for (const auto& test : cases) {
    // A fresh snapshot per case keeps one change from leaking into the next.
    RichClipboardContent c = base();
    test.change(c);
    EXPECT_EQ(message_of(c), test.expected) << test.name;
  }
}

