#pragma once
// The DOS services on a diskette drive: the part of each service that
// finds and changes entries, done in the FAT12 file system of the image in
// the slot. The services call these where they would locate a host path,
// inside their own checks (parsing, faults, write protection, the
// critical-error loop), so those are not repeated here.
//
// The file system is mounted afresh for each call, so that an image
// changed by hand, formatted or swapped is read as it is now.

#include <memory>

#include "platform/dos_state.hpp"
#include "platform/fat12.hpp"

namespace velm::platform {

bool is_diskette(const Dos::State& s, int drive);
// The file system on the diskette in the drive's slot, and the id of that
// medium.
Outcome mount_diskette(Dos::State& s, int drive, std::unique_ptr<Fat12>& fs, uint64_t* medium = nullptr);
// Whether a handle's file is still on the medium it was opened on.
Outcome diskette_file_present(Dos::State& s, const OpenFile& f);

Outcome fat_open(Dos::State& s, const DosPath& p, Access access, Make make, uint8_t attributes, Handle& handle);
Outcome fat_read(Dos::State& s, OpenFile& f, uint8_t* buffer, uint32_t count, uint32_t& done);
Outcome fat_write(Dos::State& s, OpenFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done);
Outcome fat_size(Dos::State& s, const OpenFile& f, uint32_t& size);
// What was written is on the image file (close, commit, verify).
Outcome fat_sync(Dos::State& s, int drive);
Outcome fat_file_time(Dos::State& s, const OpenFile& f, uint16_t& date, uint16_t& time);
Outcome fat_set_file_time(Dos::State& s, const OpenFile& f, uint16_t date, uint16_t time);
Outcome fat_set_file_attributes(Dos::State& s, const OpenFile& f, uint8_t attributes);

Outcome fat_remove(Dos::State& s, const DosPath& p);
// `replacing`: an existing `to` (a file) gives way to `from`.
Outcome fat_rename(Dos::State& s, const DosPath& from, const DosPath& to, bool replacing);
Outcome fat_get_attributes(Dos::State& s, const DosPath& p, uint8_t& attributes);
Outcome fat_set_attributes(Dos::State& s, const DosPath& p, uint8_t attributes);
Outcome fat_link_count(Dos::State& s, const DosPath& p, uint32_t& links);

Outcome fat_is_directory(Dos::State& s, const DosPath& p, bool& directory);
Outcome fat_make_directory(Dos::State& s, const DosPath& p);
Outcome fat_remove_directory(Dos::State& s, const DosPath& p);
Outcome fat_disk_free(Dos::State& s, int drive, DiskFree& out);

// Directory search: the entry after the area's place in the directory
// (bytes 19-20), in directory order. The volume attribute alone finds the
// label; with others it adds the label to what they find.
Outcome fat_next_match(Dos::State& s, SearchArea& area, const SearchDirectory& where);

}  // namespace velm::platform
