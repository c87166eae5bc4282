#pragma once
// The drive table: which DOS drive letters exist and what backs each.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::platform {

enum class DriveKind : uint8_t { fixed, removable };

// Diskette drive types, by the device type byte the generic IOCTL reports
// for them (0, 1, 2, 7, 9).
enum class DisketteType : uint8_t { k360K = 0, k1200K = 1, k720K = 2, k1440K = 7, k2880K = 9 };

struct DriveSpec {
  DriveKind kind = DriveKind::fixed;
  // fixed: the host directory that is the drive's root.
  // removable: the slot, the host directory of the medium that is loaded
  // (empty when a shelf feeds the drive or no medium is loaded).
  std::filesystem::path root;
  // removable only: a host directory of media ("0001", "0002", ...) that an
  // autoloader puts into the slot when a volume is asked for. A blank medium
  // for a new volume is made there; an old one of that number is put aside
  // as "0003.1", "0003.2" ..., never wiped.
  std::optional<std::filesystem::path> shelf;
  uint64_t capacity = 0;      // simulated bytes; 0 = the host's own figures
  uint32_t cluster_size = 0;  // simulated bytes per cluster; 0 = 2,048 with a capacity
  bool write_protected = false;
  // removable only: the medium is a raw diskette image file (slot: the
  // image; shelf: "0001.img" ...) holding a FAT12 file system, in a drive
  // of this type. A new volume gets an empty (unformatted) image.
  std::optional<DisketteType> diskette;
  bool remote = false;  // tests: the drive answers as a network drive
};

// Where LPT1, LPT2 and PRN go: a host file appended to, or a command that
// gets the printed bytes on its standard input. Empty = discarded.
struct PrinterSpec {
  std::string file;
  std::string command;
};

class DriveTable {
 public:
  // 0 = A ... 25 = Z.
  const DriveSpec* find(int drive) const;
  DriveSpec* find(int drive);
  void set(char letter, DriveSpec spec);
  void remove(char letter);
  std::vector<char> letters() const;

  // Removable media. The mount prompt tells a shelf which volume it wants:
  // medium n is loaded, a blank one (created on the shelf) for a new volume.
  void request_volume(char letter, int volume, bool new_volume);
  // Tests and hand-fed drives: put any medium (a host directory; on a
  // diskette drive an image file) in the slot, or none.
  void load_medium(char letter, std::optional<std::filesystem::path> medium);
  // The host directory that is the drive's root now: a fixed drive's root,
  // the medium in a removable drive's slot (a diskette drive's image file),
  // none for an empty slot.
  std::optional<std::filesystem::path> medium(char letter) const;
  // The highest volume whose medium a shelf holds (0001 ... 9999, put-aside
  // media not counted); 0 for a drive no shelf feeds.
  int last_shelf_volume(char letter) const;
  // Changes whenever what backs the drive may have changed: the drive set
  // or removed, another medium (or a blank one) in the slot. What was held
  // open on the drive belongs to the mount it was opened in.
  uint64_t mount_serial(char letter) const;

  PrinterSpec printer;
  int initial_drive = 2;          // C
  std::string initial_directory;  // DOS form without drive, e.g. "HOME\\USER"

 private:
  std::array<std::optional<DriveSpec>, 26> drives_;
  std::array<std::optional<std::filesystem::path>, 26> slots_;
  std::array<uint64_t, 26> serials_{};
  uint64_t next_serial_ = 0;
  void remount(int i) { serials_[i] = ++next_serial_; }
};

// Parses one drive setting "X=SPEC" (from --drive or VELMORIX_DRIVES):
//   X=/host/dir[,size=N[K|M]][,cluster=N][,ro]         a fixed drive
//   X=removable:/host/dir[,...]                        a slot fed by hand
//   X=shelf:/host/dir[,...]                            a slot fed by a shelf
// N may end in K, M or G; cluster= is a power of two from 512 to 65536
// (2,048 when only size= is given) and needs size=; ro write-protects.
// A fixed drive's directory must exist; a shelf is created on demand.
//   ,diskette=360K|1.2M|720K|1.44M|2.88M   on removable: and shelf: only,
// without size= and cluster=: a diskette drive of that type, whose media are
// image files (removable: the image's path; shelf: "0001.img" ...).
// Answers an error message, empty on success.
std::string apply_drive_setting(DriveTable& table, std::string_view setting);
// Several settings separated by ';' (the form of VELMORIX_DRIVES); stops at
// the first bad one and answers its message.
std::string apply_drive_settings(DriveTable& table, std::string_view list);

// Parses a printer setting (from --printer or VELMORIX_PRINTER):
//   file:/host/file      the printed bytes are appended to the file
//   /host/file           the same
//   command:CMDLINE      each job goes to `/bin/sh -c CMDLINE` on its input
// Answers an error message, empty on success.
std::string apply_printer_setting(PrinterSpec& printer, std::string_view setting);

// The embedded default: C: is the host root with the host working directory
// current, the data directory is a drive of its own (kDataDrive), A: is fed
// by a shelf inside the data directory.
inline constexpr char kDataDrive = 'V';
DriveTable default_drive_table(const std::filesystem::path& data_directory);

// $VELMORIX_HOME, else $XDG_DATA_HOME/velmorix, else ~/.local/share/velmorix.
std::filesystem::path default_data_directory();

}  // namespace velm::platform
