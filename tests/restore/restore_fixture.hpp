#pragma once
// An archive set on temporary drives: files archived onto A:'s shelf, and
// the index save that ends an archive run, written onto the last volume
// with its record in that volume's label.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "media/arc_records.hpp"
#include "media/archive_file.hpp"
#include "media/index_save.hpp"
#include "media/label.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "store/data_files.hpp"
#include "store/group_index.hpp"
#include "store/index_strings.hpp"
#include "support/program_fixture.hpp"

namespace velm::restore {

namespace fs = std::filesystem;

inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kF10 = -68;

// The four data files in the order the index save writes them, and the
// letters their parts carry in the label.
inline const char* const kSaveOrder[] = {"VLXMORIX.DAT", "VLXVOLIX.DAT", "VLXGRPIX.DAT", "VLXFILIX.DAT"};
inline constexpr char kPartLetters[] = {'O', 'V', 'G', 'F'};

struct ArchiveSet : testing::ProgramFixture {
  ArchiveSet() {
    program.frame.program_directory = "V:";
    EXPECT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
    program.options.arcdrive = 'A';
    store::set_fixed_text(program.options.arcpath, "\\");
    program.options.logging = 'N';
    program.options.ctype = '1';
    fs::create_directories(c_dir() / "DATA");
  }

  // Answers the next mount prompt. Script steps run in order, so each
  // prompt is answered where it comes.
  void answer_mount() { keys.when("  Waiting  ", {kEnter}); }

  // Archives C:\DATA\name, stamped with the DOS date and time its records
  // keep; answers its file index record.
  store::FILEINDX archive(const std::string& name, const std::string& bytes, uint16_t attributes = 0x20,
                          const std::string& description = "") {
    testing::write_file(c_dir() / "DATA" / name, bytes);
    platform::Handle stamped = 0;
    EXPECT_EQ(dos.open("C:\\DATA\\" + name, platform::Access::read_write, stamped), 0);
    EXPECT_EQ(dos.set_file_time(stamped, 0x5B8D, 0x53C0), 0);
    EXPECT_EQ(dos.close(stamped), 0);
    EXPECT_EQ(media::ASTART(program, "C:\\DATA\\", name, int32_t(bytes.size()), attributes, 0x5B8D, 0x53C0, 0,
                            description, "", "", 0),
              0)
        << name;
    return program.indexes.file_record;
  }

  // Archives C:\\DATA\\name as it is on the host, with its own DOS stamp
  // and attributes.
  store::FILEINDX archive_as_it_is(const std::string& name) {
    const std::string path = "C:\\DATA\\" + name;
    FoundEntry found;
    EXPECT_EQ(find_first(program, path, 0x27, found), 0) << name;
    EXPECT_EQ(media::ASTART(program, "C:\\DATA\\", name, int32_t(found.fsize), found.attribute, found.fdate,
                            found.ftime, 0, "", "", "", 0),
              0)
        << name;
    return program.indexes.file_record;
  }

  // A few archived files and a group, so that no index is empty.
  void archive_some_files() {
    answer_mount();
    store::GroupRecord group;
    store::set_fixed_text(group.name, "LETTERS");
    group.description = "old letters";
    int32_t id = 0;
    ASSERT_EQ(store::IOMG(program, 'A', id, group), 0);
    archive("MEMO.TXT", std::string(3000, 'm'));
    archive("REPORT.DOC", "a short report");
  }

  void close_file(int& handle) {
    (void)dos.close(platform::Handle(handle));
    handle = store::kClosed;
  }

  // Saves one data file as an entry of the index save; notes where it went.
  void save_part(int part, char& letter, int32_t& offset, int32_t& size, int16_t& disk, int16_t& order,
                 int16_t order_number) {
    const char* name = kSaveOrder[part];
    FoundEntry found;
    ASSERT_EQ(find_first(program, std::string("V:\\") + name, 0, found), 0) << name;
    saved[name] = testing::read_file(data_dir() / name);
    program.media.index_save_active = true;
    ASSERT_EQ(media::ASTART(program, "V:\\", name, int32_t(found.fsize), found.attribute, found.fdate,
                            found.ftime, 99, "(Index Save File)", "", "", 0),
              0)
        << name;
    program.media.index_save_active = false;
    const store::FILEINDX& entry = program.indexes.file_record;
    letter = kPartLetters[part];
    offset = entry.offset;
    size = entry.csize;
    disk = int16_t(entry.disknbr);
    order = order_number;
  }

  // Ends the run with the index save on the volume being written; with
  // `split` the options file stays on it and the rest goes on a new volume,
  // as when the volume index does not fit after it. The data files are
  // closed afterwards, as between activities.
  void save_indexes(bool split = false) {
    ASSERT_EQ(store::write_options(program), 0);
    if (!split) {
      for (const char* name : kSaveOrder) saved[name] = testing::read_file(data_dir() / name);
      ASSERT_EQ(media::SAVI(program), 0);
      finish_run();
      return;
    }
    store::DataFiles& files = program.files;
    for (int* handle : {&files.options, &files.file_index, &files.group_index}) close_file(*handle);
    media::LABELFIL block;
    save_part(0, block.ofile, block.ooffset, block.osize, block.odisk, block.oseq, 1);
    // A new volume is recorded in the volume index, which is saved whole
    // after that.
    if (split) answer_mount();
    if (split) {
      ASSERT_EQ(media::ZORVOARC(program, media::kNextVolume), 0);
    }
    close_file(files.volume_index);
    save_part(1, block.vindex, block.voffset, block.vsize, block.vdisk, block.vseq, 2);
    platform::Handle volume_index = 0;
    ASSERT_EQ(dos.open("V:\\VLXVOLIX.DAT", platform::Access::read_write, volume_index), 0);
    files.volume_index = volume_index;
    save_part(2, block.gindex, block.goffset, block.gsize, block.gdisk, block.gseq, 3);
    save_part(3, block.findex, block.foffset, block.fsize, block.fdisk, block.fseq, 4);
    media::LABELFIL& label = program.media.label;
    block.length = label.length;
    block.volser = label.volser;
    block.next = label.next;
    block.prev = label.prev;
    block.credate = label.credate;
    block.upddate = label.upddate;
    block.indxsave = 'Y';
    label = block;
    ASSERT_EQ(media::write_label(program), 0);
    finish_run();
  }

  void finish_run() {
    last_volume = program.media.label.volser;
    ASSERT_EQ(media::pf_close(program, program.media.output_file), 0);
    ASSERT_EQ(close_data_files(program), 0);
  }

  fs::path medium(int volume) const {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", volume);
    return temp.path() / "shelf" / name;
  }
  fs::path label_file(int volume) const {
    char name[16];
    std::snprintf(name, sizeof name, "VOL_%04d.VOL", volume);
    return medium(volume) / name;
  }
  media::LABELFIL last_label() const {
    const std::string bytes = testing::read_file(label_file(last_volume));
    return media::decode_label({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).value();
  }
  void write_last_label(const media::LABELFIL& label) const {
    const auto bytes = media::encode(label);
    testing::write_file(label_file(last_volume), std::string(bytes.begin(), bytes.end()));
  }
  // Cuts ARCHIVE.DAT of a volume in the middle of the data of the entry
  // whose header is at `offset`.
  void cut_entry_data(int volume, int32_t offset, int32_t csize) const {
    const fs::path archive = medium(volume) / "ARCHIVE.DAT";
    const std::string bytes = testing::read_file(archive);
    const std::size_t header =
        2 + (uint8_t(bytes[std::size_t(offset)]) | uint8_t(bytes[std::size_t(offset) + 1]) << 8);
    fs::resize_file(archive, std::size_t(offset) + header + std::size_t(csize) / 2);
  }
  // The entry's arc header as a volume written before host status was kept
  // has it: its reserved bytes twenty 'X'.
  void as_written_before(const store::FILEINDX& record) const {
    const fs::path archive = medium(record.disknbr) / "ARCHIVE.DAT";
    std::string bytes = testing::read_file(archive);
    bytes.replace(std::size_t(record.offset) + 46, 20, std::string(20, 'X'));
    testing::write_file(archive, bytes);
  }
  void load_last_volume() { dos.drives().request_volume('A', last_volume, false); }

  // Every file of the data directory with its bytes.
  std::map<std::string, std::string> data_directory() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(data_dir()))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = testing::read_file(entry.path());
    return files;
  }

  std::map<std::string, std::string> saved;  // the data files as the save took them
  int last_volume = 0;
};

}  // namespace velm::restore
