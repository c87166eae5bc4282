/*
 * Moves file contents into and out of the archive, stored as they are or through the implode
 * library, and folds the uncompressed bytes into a check value on the way. compress_file and
 * expand_file reset the counters and the check, then pair a block reader with a block writer,
 * called directly for stored data and as library callbacks otherwise. The archive side carries on
 * across volume changes. Block functions report failures through transfer_error and transfer_abort
 * in the shared PumpState, which later blocks and the two drivers test. verify_volume stands apart
 * and only rereads a finished volume.
 */
#include "transfer/pump.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>

#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/progress.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "implode/implode.hpp"
#include "kit/kit.hpp"
#include "media/archive_file.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "platform/program_end.hpp"

namespace velm::transfer {

namespace {

constexpr uint32_t kProgressFrom = 29000;  // small files draw no count

Program& program_of(void* context) { return *static_cast<Program*>(context); }

// Both buffers are allocated on first use and kept for later files. An empty work buffer is the
// test for the pair, so when stored_block cannot be had, work is cleared again and the next call
// retries both.
bool have_work_buffer(PumpState& pump) {
  if (!pump.work.empty()) return true;
  try {
    pump.work.resize(implode::kPumpWorkSize);
    pump.stored_block.resize(kStoredBlock);
  } catch (const std::bad_alloc&) {
    pump.work.clear();
    return false;
  }
  return true;
}

// transfer_error alone makes the file's result a failure; transfer_abort is also needed to stop
// write_archive_block, which does not test transfer_error on entry.
void fail(PumpState& pump, int error = kPumpIoError) {
  pump.transfer_abort = true;
  pump.transfer_error = error;
}

void show_count(Program& program, int row, uint32_t count) {
  kit::Kit& kit = program.kit;
  const int previous = kit.selected();
  // The count belongs to window 0; the caller's window is selected again afterwards so that its
  // own output does not land there.
  kit.w_select(0);
  kit.w_print_at(row, 48, kit.colours().normal, "   (%s)   ", format_number(count).c_str());
  kit.w_select(previous);
}

// The callbacks' work on blocks of any size; the stored data moves in
// blocks larger than the library's.
using PfReader = int32_t (*)(Program&, void*, uint32_t, media::PfHandle*);
uint32_t read_source_block(Program& program, char* buffer, uint32_t size);
uint32_t write_archive_block(Program& program, const char* buffer, uint32_t size);
uint32_t read_archive_block(Program& program, char* buffer, uint32_t wanted, PfReader read);
uint32_t write_restore_block(Program& program, const char* buffer, uint32_t count);

// A 0 makes the else-if in compress_file fail, which sends an unknown type to its error branch.
unsigned dictionary_of(char ctype) {
  switch (ctype) {
    case '1': return 4096;
    case '2': return 2048;
    case '3': return 1024;
    default: return 0;
  }
}

}  // namespace

// The result does not depend on how the data is cut into blocks, because fill remembers the byte
// position within the current word. From a value of 0, the bytes 01 02 03 04 05 give 0x04030201 ^
// 0x05 = 0x04030204 and leave fill at 1, so the next block's first byte is shifted by 8.
void CheckValue::feed(std::span<const uint8_t> bytes) {
  std::size_t i = 0;
  // Completes a word begun by an earlier block. If fill is still nonzero afterwards, the block is
  // used up and neither loop below runs.
  while (fill != 0 && i < bytes.size()) {
    value ^= uint32_t(bytes[i++]) << (8 * fill);
    fill = (fill + 1) & 3;
  }
  // Word-aligned from here: eight bytes at a time are two words at once,
  // folded at the end (the value is little-endian words exclusive-ored).
  uint64_t pairs = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t pair = 0;
    std::memcpy(&pair, bytes.data() + i, 8);
    pairs ^= pair;
  }
  // Exclusive or works bit by bit, so swapping the folded result once equals swapping every pair
  // as it is loaded.
  if constexpr (std::endian::native == std::endian::big) pairs = __builtin_bswap64(pairs);
  value ^= uint32_t(pairs) ^ uint32_t(pairs >> 32);
  for (; i < bytes.size(); ++i) {
    value ^= uint32_t(bytes[i]) << (8 * fill);
    fill = (fill + 1) & 3;
  }
}

// Bytes are combined as they come, so the zeros that complete the last
// word change nothing; the gathering state simply starts afresh.
void CheckValue::finish() { fill = 0; }

// A missing work buffer fails only this file, while an unknown compression type ends the program
// with code 8.
PumpResult compress_file(Program& program) {
  PumpState& pump = program.pump;
  pump.check.reset();
  pump.transfer_error = kPumpOk;
  if (!have_work_buffer(pump)) {
    error_box(program, "Unable to allocate work buffer");
    return kPumpFailed;
  }
  pump.bytes_out = pump.bytes_in = 0;
  const char ctype = program.options.ctype;
  if (ctype == 'N') {
    char* block = pump.stored_block.data();
    uint32_t got = 0;
    // A block shorter than kStoredBlock marks the end of the source. A file that is an exact
    // multiple of it takes one more round with 0 bytes.
    do {
      got = read_source_block(program, block, kStoredBlock);
      // A refused block sets transfer_error, which ends the loop.
      (void)write_archive_block(program, block, got);
    } while (!pump.transfer_error && !pump.transfer_abort && got == kStoredBlock);
  } else if (const unsigned dictionary = dictionary_of(ctype)) {
    const implode::Callbacks io{read_source, write_archive, &program};
    // The callbacks have set transfer_error on any failure of their own.
    (void)implode::implode(io, pump.work, implode::kBinary, dictionary);
  } else {
    error_box(program, "ZORVZIP:Unsupported compression type=%c", ctype);
    throw ProgramEnd{8};
  }
  pump.check.finish();
  return pump.transfer_error ? kPumpFailed : kPumpOk;
}

// compressed_size bounds stored data only; for the other types the library decides where the data
// ends. A callback's failure counts even if the library reports success.
PumpResult expand_file(Program& program, char type, int32_t compressed_size) {
  PumpState& pump = program.pump;
  pump.transfer_error = kPumpOk;
  pump.bytes_in = 0;
  pump.check.reset();
  if (!have_work_buffer(pump)) {
    error_box(program, "ZORVZIP-Unable to allocate work buffer");
    exit_program(program);
  }
  pump.bytes_out = 0;
  bool failed = false;
  if (type == 'N') {
    // A negative size counts as 0, so nothing is read and the output stays empty.
    uint32_t remaining = uint32_t(std::max(compressed_size, 0));
    char* block = pump.stored_block.data();
    while (!pump.transfer_error && remaining > 0) {
      const uint32_t got =
          read_archive_block(program, block, std::min(remaining, kStoredBlock), media::pf_read_block);
      if (got == 0) {
        // The data ends before its size says: the entry cannot be had.
        failed = true;
        break;
      }
      // A failed write answers 0 and leaves remaining as it was; the loop then ends through
      // transfer_error.
      remaining -= write_restore_block(program, block, got);
    }
  } else {
    const implode::Callbacks io{read_archive, write_restore, &program};
    failed = implode::explode(io, pump.work) != implode::kOk;
  }
  if (failed || pump.transfer_error) return kPumpFailed;
  pump.check.finish();
  return kPumpOk;
}

// The library callbacks only unpack their arguments: context is the Program placed in Callbacks,
// and *size is read but not changed.
unsigned read_source(char* buffer, uint16_t* size, void* context) {
  return read_source_block(program_of(context), buffer, *size);
}

unsigned write_archive(char* buffer, uint16_t* size, void* context) {
  return write_archive_block(program_of(context), buffer, *size);
}

// Library blocks come through pf_read, whereas the stored loop in expand_file hands over
// pf_read_block.
unsigned read_archive(char* buffer, uint16_t* size, void* context) {
  return read_archive_block(program_of(context), buffer, *size, media::pf_read);
}

unsigned write_restore(char* buffer, uint16_t* size, void* context) {
  return write_restore_block(program_of(context), buffer, *size);
}

namespace {

// Answers 0 at the end of the file and after a failure alike; the pump's error fields tell them
// apart. With source_size 100 and bytes_in 90, a request for 4096 becomes 10. The inner minimum
// keeps the unsigned subtraction from wrapping.
uint32_t read_source_block(Program& program, char* buffer, uint32_t size) {
  PumpState& pump = program.pump;
  if (pump.transfer_error || pump.transfer_abort) return 0;
  uint32_t got = 0;
  // A file that grows while it is read is archived as it was chosen.
  const uint32_t wanted =
      std::min<uint32_t>(size, pump.source_size - std::min(pump.source_size, pump.bytes_in));
  if (uint16_t error = program.dos.read(platform::Handle(pump.source_handle), buffer, wanted, got)) {
    fail(pump);
    error_box(program, "Error reading file being archived (%d)", int(error));
    return 0;
  }
  diskette_motor(program.dos, true);
  // Fed before compression, just as write_restore_block feeds after expansion, so both directions
  // check the same bytes.
  pump.check.feed({reinterpret_cast<const uint8_t*>(buffer), got});
  pump.bytes_in += got;
  if (program.frame.archiving_active) {
    if (pump.bytes_in > kProgressFrom) show_count(program, 14, pump.bytes_in);
    if (got > 0) advance_thermometer(program, program.archive.run_total_bytes, int32_t(got));
  }
  return got;
}

// Splits a block over as many volumes as it needs. With ARCSPACE at 1000 and a block of 4096, 1000
// bytes go to this volume and 3096 to the next if they fit. The answer is the count put on the
// last volume, here 3096; bytes_out has the running total.
uint32_t write_archive_block(Program& program, const char* buffer, uint32_t size) {
  PumpState& pump = program.pump;
  media::MediaState& media = program.media;
  if (pump.transfer_abort) return 0;
  uint32_t remaining = size;
  const char* from = buffer;
  for (;;) {
    // The sign is tested first because a negative ARCSPACE cast to unsigned would look like a huge
    // free space.
    if (media.ARCSPACE >= 0 && uint32_t(media.ARCSPACE) >= remaining) {
      const int32_t accepted = media::pf_write(program, from, remaining, media.output_file.get());
      diskette_motor(program.dos, true);
      if (accepted < int32_t(remaining)) {
        error_box(program, "Error writing arc data. Expected to  write %d, wrote %d", int(remaining),
                  int(accepted));
        fail(pump);
        return 0;
      }
      pump.bytes_out += uint32_t(accepted);
      return uint32_t(accepted);
    }
    // The volume is nearly full: it takes exactly what fits.
    const int32_t fits = std::max(media.ARCSPACE, 0);
    const int32_t accepted = media::pf_write(program, from, uint32_t(fits), media.output_file.get());
    if (accepted < fits) {
      error_box(program, "Error writing archive data.  Wrote %d, Expected %d", int(accepted), int(fits));
      fail(pump);
      return 0;
    }
    diskette_motor(program.dos, true);
    pump.bytes_out += uint32_t(accepted);
    from += accepted;
    remaining -= uint32_t(accepted);
    // A single fixed disk has no next volume to go on to. transfer_abort stays unset, so further
    // calls can arrive here, and the inner test keeps the message from being shown again.
    if (program.options.arcdtype == media::kSingleFixedDisk) {
      if (!pump.transfer_error) {
        pump.transfer_error = kPumpIoError;
        error_box(program, "Insufficient space on archive disk");
      }
      return 0;
    }
    // from and remaining already stand past the part written, so the next pass puts only the rest
    // on the new volume.
    if (media::ZORVOARC(program, media::kNextVolume) != 0) {
      fail(pump);
      return 0;
    }
  }
}

// Fills the buffer across volume ends: if a request for 4096 gets 1000 from this volume, the next
// pass asks the following one for 3096 and stores them behind the first part. A short count
// without an error means there is no further volume to read for this entry.
uint32_t read_archive_block(Program& program, char* buffer, uint32_t wanted, PfReader read) {
  PumpState& pump = program.pump;
  media::MediaState& media = program.media;
  if (pump.transfer_error || pump.transfer_abort) return 0;
  uint32_t delivered = 0;
  for (;;) {
    const int32_t got = read(program, buffer + delivered, wanted - delivered, media.input_file.get());
    if (got < 0) {
      fail(pump);
      error_box(program, "Error reading file being archived");
      diskette_motor(program.dos, false);
      return 0;
    }
    diskette_motor(program.dos, true);
    delivered += uint32_t(got);
    if (delivered == wanted) return delivered;
    if (media.label.next == 0) return delivered;
    store::FILEINDX& entry = program.indexes.file_record;
    // Set before ZORVOARC is called below, since that call is given no volume number.
    entry.disknbr = media.label.next;
    // Reading does not go on past volume ldisknbr, even when the label names a later one.
    if (media.current_volume == entry.ldisknbr) return delivered;
    if (media::ZORVOARC(program, media::kOpenInput) != 0) {
      pump.transfer_error = kPumpFailed;
      pump.transfer_abort = true;
      return 0;
    }
  }
}

// In verify mode the bytes are checked and counted but not written, so the check value comes out
// as it would in a real restore.
uint32_t write_restore_block(Program& program, const char* buffer, uint32_t count) {
  PumpState& pump = program.pump;
  if (pump.transfer_abort) return 0;
  pump.check.feed({reinterpret_cast<const uint8_t*>(buffer), count});
  if (!program.frame.verify_mode) {
    uint32_t written = 0;
    // During a restore source_handle is the file being written, not a source.
    uint16_t error = program.dos.write(platform::Handle(pump.source_handle), buffer, count, written);
    // A disk that fills up answers with a short count, not an error.
    if (error == 0 && written != count) error = platform::kErrDiskFull;
    if (error != 0) {
      fail(pump);
      // Marks the fault as one of the restored file, which transfer_error alone does not show.
      pump.restore_write_failed = true;
      error_box(program, "Error writing restore file (%d)", int(error));
      return 0;
    }
  }
  pump.bytes_out += count;
  // Both counters take the expanded size here; read_archive_block counts nothing.
  pump.bytes_in += count;
  if (pump.restore_progress) {
    if (count > 0) advance_thermometer(program, program.archive.run_total_bytes, int32_t(count));
    show_volume_gauge(program, pump.restore_drive, program.media.ARCSPACE, 0, 0);
    if (pump.bytes_in > kProgressFrom) show_count(program, 12, pump.bytes_in);
  }
  return count;
}

}  // namespace

// Compares the data with nothing: kPumpOk means that the file could be read to its end, or that
// verify[0] is not 'Y' and no reading took place.
PumpResult verify_volume(Program& program, std::string_view path) {
  if (program.options.verify[0] != 'Y') return kPumpOk;
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre,
                                  {"Verifying Archive data by rereading volume.  Please wait..."});
  std::vector<uint8_t> block(kVerifyBlock);
  platform::Handle handle = 0;
  const std::string name(path);
  if (program.dos.open(path, platform::Access::read, handle) != 0) {
    error_box_dos(program, "Error accessing file %s for file check", name.c_str());
    kit.w_status_close(status);
    return kPumpNotOpened;
  }
  PumpResult result = kPumpOk;
  // got starts at a full block only to enter the loop; the first short read is taken as the end of
  // the file.
  for (uint32_t got = kVerifyBlock; got == kVerifyBlock;) {
    if (program.dos.read(handle, block.data(), kVerifyBlock, got) != 0) {
      error_box(program, "Error during file checking on %s", name.c_str());
      result = kPumpFailed;
      break;
    }
  }
  // Also reached after a read error, so the handle is released either way. A failed close replaces
  // the earlier result with kPumpNotOpened.
  if (program.dos.close(handle) != 0) {
    error_box(program, "Error freeing file %s from file check", name.c_str());
    kit.w_status_close(status);
    return kPumpNotOpened;
  }
  kit.w_status_close(status);
  return result;
}

}  // namespace velm::transfer
