#pragma once
// The pf layer: buffered binary access to the archive data file, one raw
// DOS read or write per buffer, with the free-space bookkeeping that lets
// the archive writer fill a volume to its last byte.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"

namespace velm {
struct Program;
}

namespace velm::media {

inline constexpr uint32_t kDefaultPfBuffer = 0x3800;  // 14,336
inline constexpr uint32_t kMaxPfRead = 32767;

// What the layer answers besides byte counts; callers and the log know
// these values.
enum PfResult : int {
  kPfOk = 0,
  kPfFailed = -1,       // pf_read: a read error or a refused count; pf_seek: no such position
  kPfFlushFailed = -2,  // pf_close: the last buffer did not reach the disk (the handle stays open)
  kPfCloseFailed = -3,  // pf_close: DOS refused the close
};

// The layer draws nothing and knows nothing of the transfer above it: the
// program hands it the transfer's abort flag and the ways to the screen.
// Program's constructor installs the flag and the error box; the archive run
// adds the volume gauge, which only its screen has.
struct PfHooks {
  const bool* transfer_abort = nullptr;  // while set, reads and writes stop
  std::function<void(const char* text)> error;
  // After a write has taken its bytes off ARCSPACE (not when none is left).
  std::function<void(int32_t space_left)> space_taken;
};

struct PfHandle {
  platform::Handle dos_handle = 0;
  std::vector<uint8_t> buffer;
  int32_t buffer_start = 0;   // file position of the buffer's first byte
  int32_t buffer_offset = 0;  // read: bytes handed out; write: bytes placed
  int32_t pending_seek = -1;  // read only: a position not yet applied
  int32_t space_at_open = 0;  // write: bytes the file may occupy from position 0
  int32_t space_left = 0;     // write: bytes that may still reach the disk
  int32_t committed = 0;      // write: bytes up to here belong to recorded entries
  int32_t stream_at = -1;     // read: where the DOS handle stands, -1 unknown
  uint16_t buffer_size = 0;
  uint16_t last_error = 0;    // DOS error of the last failed read or write
  uint16_t buffer_count = 0;  // read: valid bytes; write: bytes not yet written
  char mode = 'r';            // 'r' or 'w'
};

// The buffer size pf_open gives a request: rounded down to whole 2,048-byte
// blocks, 14,336 for less than one block.
uint16_t pf_buffer_size(uint32_t requested);

[[nodiscard]] std::unique_ptr<PfHandle> pf_open(Program& program, std::string_view path,
                                                std::string_view mode, uint32_t size);
// Bytes delivered (short only at the end of the file), 0 at the end or
// while a transfer is aborted, -1 on a read error or a count above 32,767.
[[nodiscard]] int32_t pf_read(Program& program, void* destination, uint32_t count, PfHandle* pf);
// pf_read without the 32,767 limit, for the stored data's large blocks: what
// the buffer lacks of a large count is read straight into the destination.
[[nodiscard]] int32_t pf_read_block(Program& program, void* destination, uint32_t count, PfHandle* pf);
// The caller's bytes accepted into the buffer; a null source flushes. While
// a transfer is aborted nothing is accepted, and a flush writes only the
// committed bytes and gives up the rest. Whole buffers' worth of a large
// count go to the disk straight from the source, in the very writes that
// buffering them would make.
[[nodiscard]] int32_t pf_write(Program& program, const void* source, uint32_t count, PfHandle* pf);
// 0; kPfFailed; on a write handle the DOS error of the seek.
[[nodiscard]] int pf_seek(Program& program, PfHandle* pf, int32_t offset, int whence);
[[nodiscard]] int32_t pf_tell(PfHandle* pf);
// Marks everything written so far as belonging to recorded entries: an
// aborted transfer never gives those bytes up.
void pf_commit(PfHandle* pf);
// The entries from `position` on are no longer recorded (they are to be
// written again): an aborted transfer may give their bytes up.
void pf_uncommit(PfHandle* pf, int32_t position);
// On kPfOk the handle is gone.
[[nodiscard]] PfResult pf_close(Program& program, std::unique_ptr<PfHandle>& pf);

}  // namespace velm::media
