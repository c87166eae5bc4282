// The Linux entry: host options, platform set-up, run, exit code.
#include <cstdio>
#include <cstring>

#include "frame/version.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("VELMORIX %s\n", velm::version_line());
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: velm [--home DIR] [--drive X=SPEC]... [/switches] [filespec]\n");
      return 0;
    }
  }
  std::printf("VELMORIX %s\n", velm::version_line());
  return 0;
}
