#pragma once

// The CLIPBOARD selection of an X11 display as the general pasteboard.
//
// The backend has its own display connection and a thread of its own that
// follows the selection's owner through XFixes: every owner change, and the
// owner going away, raises the 64-bit change count. Reads convert the
// selection to one target at a time (INCR transfers included), bounded in
// size and in time; X events that arrive meanwhile stay queued or are
// handled, never dropped. All X calls on the connection happen under one
// lock; the same connection and thread serve what this program writes.
//
// While it follows the changes, the thread reads each change that gives the
// selection to another client as soon as XFixes announces it: TARGETS from
// a requestor window of the change's own, then every type's target at
// once, each answer taken as it arrives, so that no owner is ever waited
// for. A change whose owner is replaced before every conversion it needs
// has reached that owner gives nothing (a conversion's serial against that
// of the next owner change's notice tells which owner it reached), as does
// one whose owner does not answer in time. The INCR transfers of one
// change run one after another (owners tell transfers apart by requestor
// window), and a target the owner lists but refuses to convert is left out
// of the change: the copy has no data for it.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::platform::x11 {

struct PasteboardOptions {
  // Longest wait for each reply of the owner (the conversion, each INCR piece).
  std::chrono::milliseconds step_timeout{1000};
  // Longest time one read may take in all.
  std::chrono::milliseconds read_timeout{10'000};
};

class Pasteboard final : public platform::Pasteboard {
 public:
  // Connects to the display (none: $DISPLAY). The error says why not.
  static std::expected<std::unique_ptr<Pasteboard>, std::string> open(const char* display_name = nullptr,
                                                                       PasteboardOptions options = {});
  ~Pasteboard() override;
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  std::int64_t change_count() override;
  std::vector<std::string> types() override;
  std::vector<std::unique_ptr<PasteboardItem>> items() override;
  // Takes the selection and serves the items from the backend's own thread
  // (large data by INCR) until another client takes it; the caller's
  // buffers may go at once. Each type is served once, from the first item
  // that has it, under every target it maps to; the file URLs of all items
  // are served together as one URI list.
  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) override;
  void follow_changes(std::optional<ChangeReading> reading) override;
  std::unique_ptr<ReadChange> take_change(std::int64_t up_to) override;

  struct Impl;

 private:
  explicit Pasteboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::x11
