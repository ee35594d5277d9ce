#pragma once

// The X keysym name of a hot key's one-character key, as keybinder's
// accelerators and the desktop portal's shortcut triggers both write it:
// punctuation by name, letters in lower case, digits as they are.

#include <map>
#include <string>

namespace tessaron::platform {

inline std::string keysym_name(const std::string& key) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"`", "grave"},  {"[", "bracketleft"}, {"]", "bracketright"}, {",", "comma"},
      {"=", "equal"},  {"-", "minus"},       {".", "period"},       {"'", "apostrophe"},
      {"\\", "backslash"}, {";", "semicolon"}, {"/", "slash"}};
  if (auto it = names.find(key); it != names.end()) return it->second;
  std::string lower = key;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace tessaron::platform
