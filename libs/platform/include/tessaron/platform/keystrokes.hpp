#pragma once

// Synthetic key events: the paste chord posted to whatever has the keyboard
// focus.

#include <expected>
#include <string>

namespace tessaron::platform {

class Keystrokes {
 public:
  virtual ~Keystrokes() = default;
  // Whether this program may post key events now.
  virtual bool preflight() = 0;
  // Lets the system ask the user for that permission (where it asks).
  virtual void request_access() = 0;
  // Posts the paste chord: the key down, then the key up. Every key pressed
  // is released again, also when a later step fails. False when the events
  // could not be made.
  virtual bool post_paste_chord() = 0;
};

}  // namespace tessaron::platform
