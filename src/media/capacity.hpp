#pragma once
// The diskette capacity new volumes are formatted with: the set-up form's
// choice once the user has saved one, and until then the archive drive's own
// kind, so that the record's initial 360K does not make a 1.44M drive format
// 720K diskettes. The first byte of the options record's reserve marks the
// choice: 'X' (as created) until the form saves a capacity.

#include "store/options.hpp"

namespace velm {
struct Program;
}

namespace velm::media {

bool capacity_chosen(const store::AOPTREC& options);
void mark_capacity_chosen(store::AOPTREC& options);

// '0' 360K, '1' 1.2M, '2' 720K or '3' 1.44M.
char formatting_capacity(Program& program, char drive);

}  // namespace velm::media
