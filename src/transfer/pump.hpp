#pragma once
// The data pump: moves one file's contents between the hard disk and the
// archive volumes, compressing or storing on the way out, expanding on the
// way back, with the check value over the uncompressed bytes.

#include <cstdint>
#include <string_view>

#include "transfer/state.hpp"

namespace velm {
struct Program;
}

namespace velm::transfer {

// 'N' entries move in blocks this large, read and written in one call each.
inline constexpr uint32_t kStoredBlock = 256 * 1024;
inline constexpr uint32_t kVerifyBlock = 20480;

[[nodiscard]] PumpResult compress_file(Program& program);
[[nodiscard]] PumpResult expand_file(Program& program, char type, int32_t compressed_size);
// kPumpOk readable, kPumpFailed a read error, kPumpNotOpened not opened or not closed.
[[nodiscard]] PumpResult verify_volume(Program& program, std::string_view path);

// The library's callbacks; context is the Program.
unsigned read_source(char* buffer, uint16_t* size, void* context);
unsigned write_archive(char* buffer, uint16_t* size, void* context);
unsigned read_archive(char* buffer, uint16_t* size, void* context);
unsigned write_restore(char* buffer, uint16_t* size, void* context);

}  // namespace velm::transfer
