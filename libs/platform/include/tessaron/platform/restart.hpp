#pragma once

// Restarting the program, as a service the application is given (the shell
// does it for real, tests count the requests).

namespace tessaron::platform {

// Restarts the program: the shell's exit clean-up runs, a new instance starts
// and the current process ends.
class Restarter {
 public:
  virtual ~Restarter() = default;
  virtual void restart() = 0;
};

}  // namespace tessaron::platform
