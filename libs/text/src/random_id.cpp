#include "tessaron/text/random_id.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tessaron::text {

std::string random_id(std::size_t length) {
  // 64 symbols: the low six bits of each random byte pick one without bias.
  std::vector<unsigned char> bytes(length);
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t n = getrandom(bytes.data() + filled, length - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string id;
  id.reserve(length);
  for (unsigned char b : bytes) id.push_back(kIdAlphabet[b & 0x3FU]);
  return id;
}

}  // namespace tessaron::text
