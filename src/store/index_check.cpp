/*
 * Reads index files from start to end to decide whether they can be relied on, cutting off an
 * incomplete last record where that is allowed. walk_index classifies each file as whole, cut,
 * damaged or unreadable, and the three public functions react differently: mend_cut_index repairs
 * an open index, check_restored_index judges a copy before it is used, and
 * check_indexes_before_deletes repairs nothing and only verifies and syncs. Failures are shown
 * through index_message and returned as 8 instead of ending the program, so the caller must act on
 * the result.
 */
#include "store/index_check.hpp"

#include <algorithm>
#include <cstring>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "store/file_index.hpp"
#include "store/index_failure.hpp"

namespace velm::store {

namespace {

using platform::Handle;

// Cuts the file back to its last whole record and syncs it.
int drop_cut_record(Program& program, Handle handle, const IndexWalk& walk, const IndexShape& shape,
                    const std::string& name) {
  // whole_size is where the last complete record ends. With a size of 1000 and a whole_size of
  // 960, 40 bytes are dropped at offset 960.
  const auto dropped = static_cast<unsigned long>(walk.size - walk.whole_size);
  const auto offset = static_cast<unsigned long>(walk.whole_size);
  uint16_t error = cut_at(program, int(handle), int32_t(walk.whole_size));
  // The sync is tried only after a successful cut; a failure of either one is reported as a failed
  // cut.
  if (error == 0) error = program.dos.commit(handle);
  if (error != 0) {
    index_message(program, message_text("Error %d cutting %s %s back to its last whole record", int{error},
                                        shape.index_name, name.c_str()));
    return 8;
  }
  log_write(program, kLogEntry, "INDEX:CUT %s DROPPED:%lu AT:%lu", name.c_str(), dropped, offset);
  index_message(program, message_text("Cut record in %s %s: %lu bytes dropped at offset %lu",
                                      shape.index_name, name.c_str(), dropped, offset));
  return 0;
}

// Returns 8 in every case, so callers can pass its answer straight on.
int report_unreadable(Program& program, const IndexWalk& walk, const IndexShape& shape,
                      const std::string& name) {
  index_message(program,
                message_text("Error %d reading %s %s", int{walk.error}, shape.index_name, name.c_str()));
  return 8;
}

// The walk of the file index that also notes the last record that does not
// read back as its own encoding.
struct FileIndexReading {
  // last_unfaithful is a record number counted from 0, with -1 for none. Keeping just the last one
  // is enough to tell whether any record from a given number onwards is bad.
  IndexWalk walk;
  int64_t last_unfaithful = -1;
};

// Decodes and re-encodes each whole record and compares the bytes, which finds damage that a
// plausible length word would hide.
FileIndexReading read_file_index(platform::Dos& dos, Handle handle) {
  FileIndexReading reading;
  int64_t number = 0;
  reading.walk = walk_index(dos, handle, kFileIndexShape, [&](const uint8_t* stored) {
    const std::vector<uint8_t> again = encode(decode_file_index(stored));
    // Sizes are compared first, so memcmp runs only when both sides have the same length and stays
    // inside the stored record.
    if (again.size() != 2u + stored_length(stored) || std::memcmp(again.data(), stored, again.size()) != 0)
      reading.last_unfaithful = number;
    ++number;
  });
  return reading;
}

// Whether the walk shows a file whose last `added` records are this run's,
// whole and faithful.
bool run_records_whole(const FileIndexReading& reading, int32_t added) {
  // With 10 records and 3 added, the run's records are numbers 7 to 9, so last_unfaithful must be
  // below 7. An older record that fails the comparison does not count against this run. The test
  // on walk.records keeps the subtraction from going negative, and added itself must not be
  // negative, as the cast would turn it into a huge number.
  const IndexWalk& walk = reading.walk;
  if (walk.end != IndexEnd::whole || walk.records < uint32_t(added)) return false;
  return reading.last_unfaithful < int64_t{walk.records} - added;
}

// Reads one index file back through a handle of its own and syncs it: a
// handle's commit puts on the device what any handle wrote.
int check_and_sync(Program& program, const IndexShape& shape, int32_t added) {
  platform::Dos& dos = program.dos;
  const std::string path = index_file_path(program, shape.file_template);
  Handle handle = 0;
  if (dos.open(path, platform::Access::read_write, handle) != 0) {
    index_message(program, message_text("Error %d opening %s %s", int{dos.last_error()}, shape.index_name,
                                        path.c_str()));
    return 8;
  }
  FileIndexReading reading;
  // The file index is recognised by the address of its shape, so callers must pass kFileIndexShape
  // itself; a copy would skip the record comparison.
  if (&shape == &kFileIndexShape)
    reading = read_file_index(dos, handle);
  else
    reading.walk = walk_index(dos, handle, shape);
  // The commit is made whatever the walk found, and the handle is closed before any verdict, so
  // none of the returns below leaves it open.
  const uint16_t committed = dos.commit(handle);
  (void)dos.close(handle);  // synced or not, the commit's answer is the one that counts
  if (reading.walk.end == IndexEnd::unreadable) return report_unreadable(program, reading.walk, shape, path);
  if (committed != 0) {
    index_message(program,
                  message_text("Error %d committing %s %s", int{committed}, shape.index_name, path.c_str()));
    return 8;
  }
  // added matters for the file index alone; the other two need only end on a whole record.
  const bool whole =
      &shape == &kFileIndexShape ? run_records_whole(reading, added) : reading.walk.end == IndexEnd::whole;
  if (whole) return 0;
  index_message(program, message_text("The %s %s does not read back whole: nothing deleted", shape.index_name,
                                      path.c_str()));
  return 8;
}

}  // namespace

// Works on the caller's handle and leaves it open. A damaged file passes with 0 here, unlike in
// check_restored_index.
int mend_cut_index(Program& program, Handle handle, const IndexShape& shape, const std::string& path) {
  const IndexWalk walk = walk_index(program.dos, handle, shape);
  if (walk.end == IndexEnd::unreadable) return report_unreadable(program, walk, shape, path);
  if (walk.end == IndexEnd::cut && drop_cut_record(program, handle, walk, shape, path) != 0) return 8;
  // The walk, and a cut after it, leave the position somewhere in the file, so it is set back to
  // the start for the next reader.
  uint32_t start = 0;
  if (uint16_t error = program.dos.seek(handle, 0, platform::Whence::set, start)) {
    index_message(program,
                  message_text("Error %d positioning %s %s", int{error}, shape.index_name, path.c_str()));
    return 8;
  }
  return 0;
}

// Opens the copy for writing too, because a cut record may have to be removed. Messages name
// target, the index being replaced, instead of the copy's own path.
int check_restored_index(Program& program, const std::string& path, const IndexShape& shape,
                         const std::string& target) {
  platform::Dos& dos = program.dos;
  Handle handle = 0;
  if (dos.open(path, platform::Access::read_write, handle) != 0) {
    index_message(program, message_text("Error %d opening the restored %s %s", int{dos.last_error()},
                                        shape.index_name, target.c_str()));
    return 8;
  }
  const IndexWalk walk = walk_index(dos, handle, shape);
  int result = 0;
  if (walk.end == IndexEnd::unreadable) {
    result = report_unreadable(program, walk, shape, target);
  } else if (walk.end == IndexEnd::damaged) {
    // On damage the walk stops before the bad record, so whole_size is the offset of the length
    // word being reported.
    index_message(program, message_text("Saved %s %s damaged: record length %u at offset %lu",
                                        shape.index_name, target.c_str(), unsigned{walk.bad_length},
                                        static_cast<unsigned long>(walk.whole_size)));
    result = 8;
  } else if (walk.end == IndexEnd::cut) {
    result = drop_cut_record(program, handle, walk, shape, target);
  }
  (void)dos.close(handle);  // a cut is synced by its own commit; nothing else was written
  return result;
}

// A failure does not stop the loop: the remaining files are still read, synced and reported, and
// one failure is enough for the answer 8. A negative count is treated as 0, which
// run_records_whole depends on.
int check_indexes_before_deletes(Program& program, int32_t added) {
  added = std::max(added, 0);
  int result = 0;
  for (const IndexShape* shape : {&kFileIndexShape, &kVolumeIndexShape, &kGroupIndexShape})
    if (check_and_sync(program, *shape, added) != 0) result = 8;
  return result;
}

}  // namespace velm::store
