#pragma once

// An in-memory save dialog: it answers each request with the next scripted
// answer (cancelled when none is left) and records the filters it was shown
// with. Thread-safe.

#include <deque>
#include <mutex>
#include <vector>

#include "tessaron/platform/save_dialog.hpp"

namespace tessaron::platform::fake {

class SaveDialog final : public platform::SaveDialog {
 public:
  using Answer = std::expected<std::optional<std::string>, std::string>;

  Answer ask(const FileFilter& filter) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(filter);
    if (answers_.empty()) return std::optional<std::string>{};
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  // The user picks this destination (a path or a "file:" URL).
  void choose(std::string destination) { push(std::optional<std::string>(std::move(destination))); }
  void cancel() { push(std::optional<std::string>{}); }
  void fail_with(std::string text) { push(std::unexpected(std::move(text))); }

  std::vector<FileFilter> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void push(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }

  std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<FileFilter> shown_;
};

}  // namespace tessaron::platform::fake
