#pragma once
// The external sort: orders a file of length-prefixed records (a 16-bit
// little-endian count, then that many bytes) by a list of keys, holding one
// buffer-load in memory at a time and merging sorted runs kept in numbered
// work files. Input and output may be the same file: the input is closed
// before the output is created.
//
// It stands on the DOS layer alone. Records are never changed, only moved
// whole; records with equal keys keep the order they had in the input.
// Every failure answers a negative code, and no work file outlives the
// call, whatever its outcome.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace velm::sort {

// Key types.
inline constexpr int16_t kString = 0;      // NUL-ended, at most `length` bytes
inline constexpr int16_t kSigned16 = 1;
inline constexpr int16_t kUnsigned16 = 2;
inline constexpr int16_t kBytes = 3;       // exactly `length` bytes, unsigned
inline constexpr int16_t kSigned32 = 4;

// One key; a list of them ends with an entry whose offset is -1. Offsets
// count from the first data byte. Bytes a key would take from beyond the
// end of a record read as 0, so a short record sorts as if padded.
struct SortKey {
  int16_t offset = -1;
  int16_t length = 0;
  int16_t type = kString;
  int16_t descending = 0;
};
inline constexpr SortKey kEndOfKeys{};

inline constexpr std::size_t kSortBufferSize = 0xF800;  // 63,488 bytes
inline constexpr std::size_t kRunRecords = 1000;
inline constexpr int kMergeWidth = 8;                     // runs in one merge

// Results.
inline constexpr int kSorted = 0;
inline constexpr int kOpenFailed = -2;        // the input or a work file
inline constexpr int kNoMemory = -5;
inline constexpr int kReadFailed = -12;
inline constexpr int kTellFailed = -13;
inline constexpr int kInputCut = -14;         // the input ends inside a record
inline constexpr int kSeekFailed = -15;
inline constexpr int kRecordTooLarge = -16;   // a record larger than the sort buffer
inline constexpr int kCreateFailed = -21;
inline constexpr int kWriteFailed = -22;      // a short write, or closing a merged work file
inline constexpr int kDeleteFailed = -23;
inline constexpr int kCloseOutputFailed = -25;
inline constexpr int kCloseWorkFailed = -26;
inline constexpr int kCloseMergeFailed = -27;
inline constexpr int kCloseInputFailed = -30;
inline constexpr int kWorkLengthFailed = -32;
inline constexpr int kWorkDataFailed = -33;
inline constexpr int kWorkCut = -34;

// What the sort keeps from one call to the next: the buffer and the
// record table are obtained by the first sort and kept until the owner
// goes. The counters describe the last call, for those who watch it.
struct SortState {
  std::unique_ptr<uint8_t[]> buffer;
  std::unique_ptr<const uint8_t*[]> table;
  const SortKey* keys = nullptr;
  int work_files_written = 0;  // the last call's
  int most_work_files_live = 0;
  // Refuses the buffers, as a machine short of memory would (tests).
  bool refuse_memory = false;
  // Told the name of every work file as it is begun (tests).
  std::function<void(const std::string&)> watch_work_file;
};

// Compares two records (each starting at its length word) by a key list:
// negative, 0 or positive.
[[nodiscard]] int compare_keys(const SortKey* keys, const uint8_t* a, const uint8_t* b);

// Sorts `input` into `output`; work files are made as
// "<work_prefix>SORTWKnn.$$$" (the prefix ends in a backslash).
[[nodiscard]] int sort_file(platform::Dos& dos, SortState& state, std::string_view input, std::string_view output,
              const SortKey* keys, std::string_view work_prefix);

}  // namespace velm::sort
