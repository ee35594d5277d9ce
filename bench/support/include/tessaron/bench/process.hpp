#pragma once

// What the kernel says of this process: a field of /proc/self/status.

#include <fstream>
#include <string>
#include <string_view>

namespace tessaron::bench {

// The number after `field` ("VmRSS:", "Threads:"), or -1 when it is not there.
inline long process_status(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace tessaron::bench
