// The end of a program that broke one of its stated rules.
#include "tessaron/invariant/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaron::invariant {

void broken(const char* rule, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: broken rule: %s\n", file, line, rule);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tessaron::invariant
