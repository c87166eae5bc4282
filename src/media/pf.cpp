#include "media/pf.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/program.hpp"
#include "platform/program_end.hpp"

namespace velm::media {

namespace {

using platform::Whence;

// Positions and space are kept as int32_t, so 3,000,000,000 free bytes count as 2,147,483,647
// instead of turning negative.
int32_t clamp32(uint64_t value) {
  return int32_t(std::min<uint64_t>(value, uint64_t(std::numeric_limits<int32_t>::max())));
}

// Clearing bit 0x20 folds a lower-case letter to upper case, so "c:" gives 3. A path without a
// drive letter falls back to the current drive.
int drive_number_of(Program& program, std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return (path[0] & ~0x20) - 'A' + 1;
  return program.dos.current_drive() + 1;
}

struct Space {
  uint64_t free = 0;
  uint64_t cluster = 0;
};

bool aborted(const Program& program) {
  const bool* flag = program.media.pf_hooks.transfer_abort;
  return flag != nullptr && *flag;
}

void show_error(Program& program, const char* text) {
  if (program.media.pf_hooks.error) program.media.pf_hooks.error(text);
}

Space measure(Program& program, int drive_number) {
  platform::DiskFree figures;
  // A failed query counts as no free space and a cluster size of 0, which pf_open tests for before
  // it divides.
  if (program.dos.disk_free(drive_number, figures) != 0) return {};
  return {figures.free_bytes(), figures.cluster_bytes()};
}

uint16_t open_stream(Program& program, std::string_view path, std::string_view mode,
                     platform::Handle& handle) {
  const bool update = mode.find('+') != std::string_view::npos;
  if (mode.find('w') != std::string_view::npos) return program.dos.create(path, 0, handle);
  if (mode.find('a') != std::string_view::npos) {
    uint16_t error = program.dos.open(path, platform::Access::read_write, handle);
    if (error == platform::kErrFileNotFound) error = program.dos.create(path, 0, handle);
    uint32_t ignored = 0;
    if (error == 0) error = program.dos.seek(handle, 0, Whence::end, ignored);
    return error;
  }
  return program.dos.open(path, update ? platform::Access::read_write : platform::Access::read, handle);
}

bool stream_position(Program& program, PfHandle& pf, int32_t& position) {
  uint32_t at = 0;
  // Moving by 0 from the current place only asks DOS where it stands. Positions past 2,147,483,647
  // are refused because they do not fit the handle's fields.
  if (program.dos.seek(pf.dos_handle, 0, Whence::current, at) != 0 || at > uint32_t(INT32_MAX)) return false;
  position = int32_t(at);
  return true;
}

// Writes what the space allows from the front of the buffer. The caller
// sees how much went out through buffer_count; false on a DOS error.
bool write_buffer(Program& program, PfHandle& pf) {
  // The space left can be smaller than the buffered count: with 3,000 bytes left and 14,336
  // buffered, only 3,000 go out. A negative space_left counts as 0.
  const uint32_t n = uint32_t(std::clamp<int32_t>(pf.space_left, 0, pf.buffer_count));
  uint32_t written = 0;
  // A DOS write of 0 bytes would cut the file: nothing to write, no call.
  if (n > 0) {
    const uint16_t error = program.dos.write(pf.dos_handle, pf.buffer.data(), n, written);
    if (error != 0) {
      pf.last_error = error;
      return false;
    }
  }
  pf.space_left -= int32_t(written);
  if (written == pf.buffer_count) {
    pf.buffer_start += pf.buffer_offset;
    pf.buffer_offset = 0;
    pf.buffer_count = 0;
  } else {
    // The unwritten tail moves to the front. buffer_start gains what buffer_offset loses, so the
    // position pf_tell reports stays the same: after 3,000 of 14,336 bytes, 11,336 remain.
    std::memmove(pf.buffer.data(), pf.buffer.data() + written, pf.buffer_count - written);
    pf.buffer_count = uint16_t(pf.buffer_count - written);
    pf.buffer_start += int32_t(written);
    pf.buffer_offset -= int32_t(written);
  }
  return true;
}

// Whole buffers' worth of the source, written while the buffer is empty
// straight from the source: the same DOS writes as buffering each one
// first, without the copy. What a short write leaves of its buffer's worth
// stays buffered, and the call accepts up to there; a DOS error leaves the
// failed buffer's worth in the buffer. Answers the bytes accepted, -1 on a
// DOS error.
int32_t write_through(Program& program, PfHandle& pf, const uint8_t* in, uint32_t count) {
  const uint32_t size = pf.buffer_size;
  uint32_t accepted = 0;
  while (count - accepted >= size) {
    const uint8_t* chunk = in + accepted;
    const auto n = uint32_t(std::clamp<int32_t>(pf.space_left, 0, int32_t(size)));
    uint32_t written = 0;
    // A DOS write of 0 bytes would cut the file: nothing to write, no call.
    if (n > 0) {
      if (const uint16_t error = program.dos.write(pf.dos_handle, chunk, n, written)) {
        std::memcpy(pf.buffer.data(), chunk, size);
        pf.buffer_count = uint16_t(size);
        pf.buffer_offset = int32_t(size);
        pf.last_error = error;
        return -1;
      }
    }
    pf.space_left -= int32_t(written);
    pf.buffer_start += int32_t(written);
    accepted += size;
    if (written < size) {
      const uint32_t kept = size - written;
      std::memcpy(pf.buffer.data(), chunk + written, kept);
      pf.buffer_count = uint16_t(kept);
      pf.buffer_offset = int32_t(kept);
      return int32_t(accepted);
    }
  }
  return int32_t(accepted);
}

// An aborted transfer: the buffered bytes of recorded entries still go to
// the disk, the rest is given up.
int32_t flush_committed(Program& program, PfHandle& pf) {
  // With buffer_start 14,336, committed 20,000 and 10,000 bytes buffered, the first 5,664 are
  // kept. A mark before the buffer keeps none, one past its end keeps them all.
  const int32_t keep = std::clamp<int32_t>(pf.committed - pf.buffer_start, 0, pf.buffer_count);
  pf.buffer_count = uint16_t(keep);
  pf.buffer_offset = keep;
  // A failed write leaves its error in last_error for the close to see.
  if (keep > 0) (void)write_buffer(program, pf);
  return 0;
}

}  // namespace

uint16_t pf_buffer_size(uint32_t requested) {
  // The cap comes before the rounding so that the result fits the 16-bit buffer_size and
  // buffer_count: 100,000 becomes 63,488 and 5,000 becomes 4,096.
  const uint32_t rounded = std::min<uint32_t>(requested, 0xFFFF) & ~uint32_t(0x7FF);
  return uint16_t(rounded == 0 ? kDefaultPfBuffer : rounded);
}

std::unique_ptr<PfHandle> pf_open(Program& program, std::string_view path, std::string_view mode,
                                  uint32_t size) {
  if (mode.find('t') != std::string_view::npos) {
    program.frame.console("popen err - rb or wb\n");
    throw ProgramEnd{8};
  }
  const bool writing = mode.find('w') != std::string_view::npos || mode.find('+') != std::string_view::npos;
  const int drive = drive_number_of(program, path);
  Space space;
  bool existed = false;
  if (writing) {
    space = measure(program, drive);
    uint8_t attributes = 0;
    existed = program.dos.get_attributes(path, attributes) == 0;
  }

  platform::Handle handle = 0;
  if (open_stream(program, path, mode, handle) != 0) return nullptr;
  auto pf = std::make_unique<PfHandle>();
  pf->dos_handle = handle;
  pf->buffer_size = pf_buffer_size(size);
  pf->buffer.resize(pf->buffer_size);

  if (!writing) {
    pf->stream_at = 0;
    return pf;
  }
  pf->mode = 'w';
  uint64_t free = space.free;
  if (existed) {
    uint32_t length = 0;
    // An unreadable size counts as empty: the space is then measured afresh.
    (void)program.dos.file_size(handle, length);
    if (length > 0 && space.cluster > 0) {
      free += (length + space.cluster - 1) / space.cluster * space.cluster;
    } else if (length == 0) {
      free = measure(program, drive).free;  // the open emptied it
    }
  }
  pf->space_at_open = pf->space_left = program.media.ARCSPACE = clamp32(free);
  return pf;
}

int32_t pf_read(Program& program, void* destination, uint32_t count, PfHandle* pf) {
  if (count > kMaxPfRead && !aborted(program) && pf != nullptr) {
    pf->last_error = 0;
    show_error(program, "Err > 32K");
    return kPfFailed;
  }
  return pf_read_block(program, destination, count, pf);
}

int32_t pf_read_block(Program& program, void* destination, uint32_t count, PfHandle* pf) {
  if (aborted(program)) return 0;
  if (pf == nullptr) {
    show_error(program, "err pf == NULL (pread)");
    return 0;
  }
  pf->last_error = 0;
  if (pf->pending_seek >= 0) {
    if (pf->pending_seek >= pf->buffer_start && pf->pending_seek < pf->buffer_start + pf->buffer_count) {
      pf->buffer_offset = pf->pending_seek - pf->buffer_start;
    } else {
      pf->buffer_count = 0;
      uint32_t ignored = 0;
      pf->stream_at = -1;
      if (program.dos.seek(pf->dos_handle, pf->pending_seek, Whence::set, ignored) != 0) return 0;
      pf->stream_at = pf->pending_seek;
    }
    pf->pending_seek = -1;
  }
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t delivered = 0;
  while (delivered < count) {
    if (pf->buffer_count == 0 || pf->buffer_offset >= pf->buffer_count) {
      if (pf->stream_at < 0 && !stream_position(program, *pf, pf->stream_at)) return 0;
      pf->buffer_start = pf->stream_at;
      // A large count skips the buffer: one read, one copy.
      const bool through = count - delivered >= pf->buffer_size;
      uint8_t* into = through ? out + delivered : pf->buffer.data();
      const uint32_t asked = through ? count - delivered : pf->buffer_size;
      uint32_t got = 0;
      const uint16_t error = program.dos.read(pf->dos_handle, into, asked, got);
      if (error != 0) {
        pf->last_error = error;
        pf->stream_at = -1;
        return kPfFailed;
      }
      pf->stream_at += int32_t(got);
      if (through) {
        pf->buffer_start = pf->stream_at;
        pf->buffer_count = 0;
        pf->buffer_offset = 0;
        delivered += got;
        if (got < asked) return int32_t(delivered);
        continue;
      }
      if (got == 0) return int32_t(delivered);
      pf->buffer_count = uint16_t(got);
      pf->buffer_offset = 0;
    }
    const uint32_t take = std::min<uint32_t>(pf->buffer_count - pf->buffer_offset, count - delivered);
    std::memcpy(out + delivered, pf->buffer.data() + pf->buffer_offset, take);
    pf->buffer_offset += int32_t(take);
    delivered += take;
  }
  return int32_t(delivered);
}

int32_t pf_write(Program& program, const void* source, uint32_t count, PfHandle* pf) {
  const bool stopped = aborted(program);
  if (stopped && source != nullptr) return 0;
  if (pf == nullptr) {
    show_error(program, "Err pf == NULL");
    return 0;
  }
  pf->last_error = 0;
  if (stopped) return flush_committed(program, *pf);
  program.media.ARCSPACE -= int32_t(count);
  if (program.media.ARCSPACE != 0 && program.media.pf_hooks.space_taken)
    program.media.pf_hooks.space_taken(program.media.ARCSPACE);

  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t accepted = 0;
  do {
    if (in != nullptr && pf->buffer_count == 0 && count - accepted >= pf->buffer_size) {
      const int32_t through = write_through(program, *pf, in + accepted, count - accepted);
      if (through < 0) return 0;
      accepted += uint32_t(through);
      if (pf->buffer_count != 0) return int32_t(accepted);
      continue;
    }
    if (in != nullptr && pf->buffer_count < pf->buffer_size) {
      const uint32_t take = std::min<uint32_t>(pf->buffer_size - pf->buffer_count, count - accepted);
      std::memcpy(pf->buffer.data() + pf->buffer_count, in + accepted, take);
      pf->buffer_count = uint16_t(pf->buffer_count + take);
      pf->buffer_offset += int32_t(take);
      accepted += take;
    }
    if (pf->buffer_count == pf->buffer_size || in == nullptr) {
      if (!write_buffer(program, *pf)) return 0;
      // A short write keeps the rest buffered and gives back what was taken.
      if (pf->buffer_count != 0) return int32_t(accepted);
    }
  } while (in != nullptr && accepted < count);
  return int32_t(accepted);
}

int pf_seek(Program& program, PfHandle* pf, int32_t offset, int whence) {
  if (pf == nullptr) return kPfFailed;
  if (pf->mode == 'w') {
    pf->last_error = 0;
    // What the flush could not write is given up: the seek moves past it.
    if (pf->buffer_count > 0) (void)pf_write(program, nullptr, 0, pf);
    uint32_t position = 0;
    const uint16_t error = program.dos.seek(pf->dos_handle, offset, Whence(whence), position);
    if (error != 0) return error;
    pf->buffer_start = int32_t(position);
    pf->buffer_offset = 0;
    pf->buffer_count = 0;
    pf->space_left = pf->space_at_open - pf->buffer_start;
    pf->committed = pf->buffer_start;  // what lies before is on the disk
    program.media.ARCSPACE = pf->space_left;
    return 0;
  }
  switch (whence) {
    case 0: pf->pending_seek = offset; break;
    case 1: pf->pending_seek = pf->buffer_start + pf->buffer_offset + offset; break;
    case 2: {
      uint32_t position = 0;
      pf->stream_at = -1;
      if (program.dos.seek(pf->dos_handle, offset, Whence::end, position) != 0) return kPfFailed;
      if (!stream_position(program, *pf, pf->buffer_start)) return kPfFailed;
      pf->stream_at = pf->buffer_start;
      pf->buffer_count = 0;
      pf->pending_seek = pf->buffer_start;
      pf->buffer_offset = 0;
      break;
    }
    default: break;
  }
  return 0;
}

int32_t pf_tell(PfHandle* pf) {
  if (pf == nullptr) return kPfFailed;
  pf->last_error = 0;
  // A seek not yet applied is already the position to report.
  if (pf->mode == 'r' && pf->pending_seek >= 0) return pf->pending_seek;
  return pf->buffer_start + pf->buffer_offset;
}

void pf_commit(PfHandle* pf) {
  // Bytes still in the buffer count too, since pf_tell adds buffer_offset. The call also clears
  // last_error.
  if (pf != nullptr && pf->mode == 'w') pf->committed = pf_tell(pf);
}

void pf_uncommit(PfHandle* pf, int32_t position) {
  // The mark can only move back: with 20,000 committed, a position of 12,000 lowers it and 30,000
  // leaves it.
  if (pf != nullptr && pf->mode == 'w') pf->committed = std::min(pf->committed, position);
}

PfResult pf_close(Program& program, std::unique_ptr<PfHandle>& pf) {
  if (!pf) return kPfOk;
  if (pf->mode == 'w' && pf->buffer_count > 0) {
    pf->last_error = 0;
    // The flush's outcome shows in last_error and buffer_count.
    (void)pf_write(program, nullptr, 0, pf.get());
    // Bytes the disk had no room for would be lost without a word.
    if (pf->last_error != 0 || pf->buffer_count > 0) return kPfFlushFailed;
  }
  pf->buffer.clear();
  pf->buffer.shrink_to_fit();
  // PfHandle has no destructor that closes the DOS handle, so the object is let go only after DOS
  // accepts the close.
  if (program.dos.close(pf->dos_handle) != 0) return kPfCloseFailed;
  pf.reset();
  return kPfOk;
}

}  // namespace velm::media
