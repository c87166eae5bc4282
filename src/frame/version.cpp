/*
 * Builds the version text in a static buffer, which each call rewrites.
 */
#include "frame/version.hpp"

#include <cstdio>

namespace velm {

const char* version_line() {
  static char line[80];
  std::snprintf(line, sizeof line, "%s compiled on %s at %s", kVersion, kCompileDate, kCompileTime);
  return line;
}

}  // namespace velm
