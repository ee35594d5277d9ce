#pragma once

namespace tessaron::platform {

// Restarts the program: the shell's exit clean-up runs, a new instance starts
// and the current process ends.
class Restarter {
 public:
  virtual ~Restarter() = default;
  virtual void restart() = 0;
};

}  // namespace tessaron::platform
