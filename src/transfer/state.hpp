#pragma once
// What the data pump keeps between transfers: the running check value, the
// counts of bytes moved and the outcome of the last transfer.

#include <cstdint>
#include <span>
#include <vector>

namespace velm::transfer {

// The pump's answers, and what transfer_error holds; callers and the log
// know these values.
enum PumpResult : int {
  kPumpOk = 0,
  kPumpIoError = 1,  // transfer_error: a read, a write or the volume's space failed
  // compress_file, expand_file, verify_volume: the transfer failed;
  // transfer_error: a volume it needed was not mounted.
  kPumpFailed = 8,
  kPumpNotOpened = -1,  // verify_volume: the volume could not be opened or freed
};

// The check value: every byte exclusive-ored in at 8 x (position mod 4).
struct CheckValue {
  int fill = 0;  // bytes of the current word seen
  uint32_t value = 0;

  void reset() { *this = {}; }
  void feed(std::span<const uint8_t> bytes);
  void finish();  // completes a last short word with zeros
};

struct PumpState {
  std::vector<char> work;          // the library's storage
  std::vector<char> stored_block;  // 'N' entries' data on its way
  uint32_t bytes_out = 0;  // archive side: becomes csize
  uint32_t bytes_in = 0;
  CheckValue check;
  bool transfer_abort = false;   // silences every later transfer
  int transfer_error = kPumpOk;  // kPumpIoError or kPumpFailed once a transfer fails
  int source_handle = -1;        // the file being archived or restored
  bool restore_write_failed =
      false;  // the restored file could not be written (reported): not the archive's fault
  uint32_t source_size = 0xFFFFFFFF;  // what is read of the file archived: its size when chosen
  bool restore_progress = false;      // the restore screen shows its gauges
  char restore_drive = 'C';           // the drive its volume gauge shows
};

}  // namespace velm::transfer
