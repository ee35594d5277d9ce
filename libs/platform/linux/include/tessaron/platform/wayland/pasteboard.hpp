#pragma once

// The clipboard selection of a Wayland seat as the general pasteboard,
// through the compositor's data-control protocol (zwlr_data_control_manager_v1,
// offered by the wlroots compositors and KDE Plasma), which lets a program
// that has no window of its own see and set the selection.
//
// The backend has its own connection and a thread of its own. Every
// selection event (a new offer, or none) raises the 64-bit change count; the
// selection present when the backend connects is not a change. The MIME
// types of an offer map to pasteboard types as the X11 selection targets do
// (targets.hpp): the same names, the same protocol and legacy text rules.
//
// While it follows the changes, the thread reads each foreign change as
// soon as its selection event arrives: a pipe per type, every receive sent
// at once, each pipe read as its data comes, so that no owner is waited for.
// A change whose reads do not end in time gives nothing. What this program
// writes it serves from the same thread (a data-control source of its own)
// until another client takes the selection.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::platform::wayland {

struct PasteboardOptions {
  // Longest wait for more data of one type, and for one read in all.
  std::chrono::milliseconds step_timeout{1000};
  std::chrono::milliseconds read_timeout{10'000};
};

class Pasteboard final : public platform::Pasteboard {
 public:
  // Connects to the compositor (none: $WAYLAND_DISPLAY). The error says why
  // not, naming a compositor that lacks the protocol.
  static std::expected<std::unique_ptr<Pasteboard>, std::string> open(const char* display_name = nullptr,
                                                                       PasteboardOptions options = {});
  ~Pasteboard() override;
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  std::int64_t change_count() override;
  std::vector<std::string> types() override;
  std::vector<std::unique_ptr<PasteboardItem>> items() override;
  // Sets the selection to a source of this program's, which serves each
  // type under every MIME type it maps to (served_types) until it is
  // replaced; the caller's buffers may go at once.
  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) override;
  void follow_changes(std::optional<ChangeReading> reading) override;
  std::unique_ptr<ReadChange> take_change(std::int64_t up_to) override;

  struct Impl;

 private:
  explicit Pasteboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::wayland
