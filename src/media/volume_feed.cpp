#include "media/volume_feed.hpp"

#include <cctype>

#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "media/mount.hpp"
#include "store/index_strings.hpp"

namespace velm::media {

namespace {

using platform::Handle;

// The number in a label file's name (VOL_0003.VOL), 0 when it holds none.
int volume_in_name(const std::string& name) {
  if (name.size() < 8) return 0;
  int volume = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    volume = volume * 10 + (name[i] - '0');
  }
  return volume;
}

}  // namespace

// ARCHIVE.DAT of the volume in the drive, open for reading only; none
// (kNoFile) on a labelled volume that holds no entry yet.
class DriveFeed::Data : public VolumeData {
 public:
  static constexpr Handle kNoFile = 0xFFFF;
  Data(platform::Dos& dos, Handle handle) : dos_(dos), handle_(handle) {}
  ~Data() override {
    if (handle_ != kNoFile) (void)dos_.close(handle_);  // read only: nothing to lose
  }

  uint32_t read(uint8_t* into, uint32_t count) override {
    uint32_t got = 0;
    return handle_ != kNoFile && dos_.read(handle_, into, count, got) == 0 ? got : 0;
  }
  bool seek(uint64_t offset) override {
    uint32_t position = 0;
    if (handle_ == kNoFile) return offset == 0;
    return offset <= UINT32_MAX && dos_.seek(handle_, int64_t(offset), platform::Whence::set, position) == 0;
  }
  uint64_t size() override {
    uint32_t size = 0;
    return handle_ != kNoFile && dos_.file_size(handle_, size) == 0 ? size : 0;
  }

 private:
  platform::Dos& dos_;
  Handle handle_;
};

DriveFeed::DriveFeed(Program& program) : program_(program), kind_(Kind::by_hand) {
  const char drive = program.options.arcdrive;
  const platform::DriveSpec* spec = program.dos.drives().find((drive & ~0x20) - 'A');
  if (spec && spec->shelf)
    kind_ = Kind::shelf;
  else if (spec && spec->kind == platform::DriveKind::fixed)
    kind_ = Kind::directory;
}

DriveFeed::~DriveFeed() = default;

int DriveFeed::first_volume() {
  if (kind_ != Kind::directory) return 1;
  // A directory holds one volume's data: the one labelled last there, or
  // a one-disk archive's, which has no label.
  const std::string pattern = kit::format_text("%c:%sVOL_*.VOL", program_.options.arcdrive,
                                               store::fixed_text(program_.options.arcpath).c_str());
  int last = 0;
  FoundEntry found;
  for (int more = find_first(program_, pattern, 0, found); more == 0; more = find_next(program_, found))
    last = std::max(last, volume_in_name(found.name));
  return last > 0 ? last : 1;
}

int DriveFeed::last_volume_to_try() {
  return kind_ == Kind::shelf ? program_.dos.drives().last_shelf_volume(program_.options.arcdrive) : 0;
}

// The label of `volume` when the medium holds it, whole and naming it.
bool DriveFeed::read_label(int volume, std::optional<LABELFIL>& label) {
  platform::Dos& dos = program_.dos;
  Handle handle = 0;
  if (dos.open(label_path(program_, volume), platform::Access::read, handle) != 0) return false;
  uint8_t bytes[kLabelSize];
  uint32_t got = 0;
  const uint16_t error = dos.read(handle, bytes, sizeof bytes, got);
  (void)dos.close(handle);  // read only: nothing to lose
  if (error != 0) return false;
  label = decode_label({bytes, got});
  return label && label->volser == volume;
}

bool DriveFeed::open_data(VolumeData*& data) {
  Handle handle = Data::kNoFile;
  const uint16_t error = program_.dos.open(archive_data_path(program_), platform::Access::read, handle);
  if (error != 0 && error != platform::kErrFileNotFound) return false;
  data_ = std::make_unique<Data>(program_.dos, error == 0 ? handle : Data::kNoFile);
  data = data_.get();
  return true;
}

// The mount prompt until the volume asked for is in the drive, or the
// user quits.
Mounted DriveFeed::ask_for(int volume, std::optional<LABELFIL>& label) {
  for (;;) {
    if (new_disk(program_, kExistingVolume, volume) == -1) return Mounted::stopped;
    if (read_label(volume, label)) return Mounted::volume;
    play_tune(program_, 1);
    program_.kit.w_title_message(
        kit::kCentre, kit::kCentre, "[ Error ]",
        {"An incorrect volume is mounted.", "", kit::format_text("Volume needed:  %d", volume)});
  }
}

Mounted DriveFeed::mount(int volume, std::optional<LABELFIL>& label, VolumeData*& data) {
  data_.reset();
  label.reset();
  Mounted mounted = Mounted::volume;
  switch (kind_) {
    case Kind::shelf:
      program_.dos.drives().request_volume(program_.options.arcdrive, volume, false);
      if (!read_label(volume, label)) mounted = Mounted::missing;
      break;
    case Kind::directory:
      // Without a label file the directory is a one-disk archive.
      if (!read_label(volume, label) && volume != first_volume()) mounted = Mounted::missing;
      break;
    case Kind::by_hand: mounted = ask_for(volume, label); break;
  }
  if (mounted == Mounted::volume && !open_data(data)) mounted = Mounted::missing;
  return mounted;
}

void DriveFeed::note(const std::string& line) {
  if (on_note) on_note(line);
}

void DriveFeed::progress(int volume, uint64_t done, uint64_t size, std::size_t entries) {
  if (on_progress) on_progress(volume, done, size, entries);
}

}  // namespace velm::media
