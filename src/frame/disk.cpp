// Drive tests and disk-space figures.
#include "frame/utilities.hpp"

namespace velm {

namespace {

// DOS numbers drives from 1 = A, with 0 for the current drive.
platform::DiskFree disk_free(platform::Dos& dos, int dos_drive) {
  platform::DiskFree free{};
  if (dos.disk_free(dos_drive, free) != 0) return {};
  return free;
}

}  // namespace

void drive_space(platform::Dos& dos, int drive, uint64_t& total, uint64_t& used, uint64_t& free) {
  auto figures = disk_free(dos, drive + 1);
  total = figures.total_bytes();
  free = figures.free_bytes();
  used = total - free;
}

uint64_t cluster_size(platform::Dos& dos, int drive) { return disk_free(dos, drive + 1).cluster_bytes(); }

uint64_t drive_free_bytes(platform::Dos& dos, int letter_or_number) {
  int dos_drive = letter_or_number > 26 ? (letter_or_number & ~0x20) - 'A' + 1 : letter_or_number;
  return disk_free(dos, dos_drive).free_bytes();
}

int drive_valid(platform::Dos& dos, char letter) {
  int wanted = (letter & ~0x20) - 'A';
  int current = dos.current_drive();
  if (wanted == current) return 1;
  if (wanted < 0 || wanted > 25) return 0;
  dos.set_current_drive(wanted);
  if (dos.current_drive() == current) return 0;
  dos.set_current_drive(current);
  return 1;
}

// The BIOS counts the motor time-out down in timer ticks: 255 keeps the
// motor spinning for some 14 seconds after the last access, 2 stops it.
void diskette_motor(platform::Dos& dos, bool keep) { dos.set_motor_timeout(keep ? 255 : 2); }

}  // namespace velm
