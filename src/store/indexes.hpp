#pragma once
// What the three index routines keep for the whole run, and the program-wide
// record buffers that other pieces share.

#include <string>
#include <vector>

#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/volume_index.hpp"

namespace velm::store {

struct IndexState {
  FileIndexCache iomf;
  VolumeIndexCache iomv;
  GroupIndexCache iomg;

  // The file index record of the archive writer, the restore and the record
  // dump, and the volume index record of the volume labelling.
  FILEINDX file_record;
  VOLINDX volume_record;

  // The latest messages the index routines showed, oldest first (a few
  // dozen at most), so that a failure can be looked at afterwards.
  std::vector<std::string> messages;
};

}  // namespace velm::store
