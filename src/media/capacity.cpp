#include "media/capacity.hpp"

#include "frame/program.hpp"
#include "media/format.hpp"

namespace velm::media {

namespace {

constexpr std::size_t kChosenMark = 0;  // in the reserve
constexpr uint8_t kNeverChosen = 'X';

}  // namespace

bool capacity_chosen(const store::AOPTREC& options) { return options.reserve[kChosenMark] != kNeverChosen; }

void mark_capacity_chosen(store::AOPTREC& options) { options.reserve[kChosenMark] = 'Y'; }

char formatting_capacity(Program& program, char drive) {
  if (capacity_chosen(program.options)) return program.options.capacity;
  // Each kind's largest format; a 2.88M drive formats 1.44M at most.
  switch (drive_kind(program, drive, nullptr)) {
    case 1: return '0';
    case 2: return '1';
    case 3: return '2';
    case 4:
    case 5: return '3';
    default: return program.options.capacity;
  }
}

}  // namespace velm::media
