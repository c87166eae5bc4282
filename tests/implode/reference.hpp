// The entry points of the reference implementation (libstorm); its headers do
// not declare them. Its working storage holds pointers, so on this machine it
// is larger than the sizes it publishes: callers give it kReferenceWorkSize.
#pragma once

#include <cstddef>

extern "C" {
unsigned int implode(unsigned int (*read_buf)(char*, unsigned int*, void*),
                     void (*write_buf)(char*, unsigned int*, void*), char* work_buf, void* param,
                     unsigned int* type, unsigned int* dsize);
unsigned int explode(unsigned int (*read_buf)(char*, unsigned int*, void*),
                     void (*write_buf)(char*, unsigned int*, void*), char* work_buf, void* param);
}

namespace velm::implode::testing {
inline constexpr std::size_t kReferenceWorkSize = 65536;
}
