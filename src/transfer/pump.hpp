#pragma once
// The data pump: moves one file's contents between the hard disk and the
// archive volumes, compressing or storing on the way out, expanding on the
// way back, with the check value over the uncompressed bytes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velm {
struct Program;
}

namespace velm::transfer {

inline constexpr uint32_t kStoredBlock = 30000;  // 'N' entries move in these
inline constexpr uint32_t kVerifyBlock = 20480;

// The check value: every byte exclusive-ored in at 8 x (position mod 4).
struct CheckValue {
  int fill = 0;  // bytes of the current word seen
  uint32_t value = 0;

  void reset() { *this = {}; }
  void feed(std::span<const uint8_t> bytes);
  void finish();  // completes a last short word with zeros
};

struct PumpState {
  std::vector<char> work;  // the library's storage and the 'N' block buffer
  uint32_t bytes_out = 0;  // archive side: becomes csize
  uint32_t bytes_in = 0;
  CheckValue check;
  bool transfer_abort = false;  // silences every later transfer
  int transfer_error = 0;       // 0 none, 1 read/write/space, 8 volume refused
  int source_handle = -1;       // the file being archived or restored
  bool restore_progress = false;  // the restore screen shows its gauges
  char restore_drive = 'C';       // the drive its volume gauge shows
};

int compress_file(Program& program);
int expand_file(Program& program, char type, int32_t compressed_size);
// 0 readable, 8 a read error, -1 not opened or not closed.
int verify_volume(Program& program, std::string_view path);

// The library's callbacks; context is the Program.
unsigned read_source(char* buffer, uint16_t* size, void* context);
unsigned write_archive(char* buffer, uint16_t* size, void* context);
unsigned read_archive(char* buffer, uint16_t* size, void* context);
unsigned write_restore(char* buffer, uint16_t* size, void* context);

}  // namespace velm::transfer
