#pragma once
// A program with its data files open and A: as the archive drive, fed by a
// shelf of media; helpers to look at the labels and the volume index.

#include <gtest/gtest.h>

#include <string>

#include "frame/program.hpp"
#include "media/archive_file.hpp"
#include "media/label.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "store/data_files.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"
#include "store/volume_index.hpp"
#include "transfer/pump.hpp"
#include "support/program_fixture.hpp"

namespace velm::media {

namespace fs = std::filesystem;

inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;

struct MediaFixture : ::testing::Test, testing::ProgramFixture {
  MediaFixture() {
    program.frame.program_directory = "V:";
    EXPECT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
    program.options.arcdrive = 'A';
    store::set_fixed_text(program.options.arcpath, "\\");
    program.options.logging = 'N';
  }

  fs::path medium(int volume) const {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", volume);
    return temp.path() / "shelf" / name;
  }
  // Puts an existing volume on the shelf: its label and ARCHIVE.DAT.
  void shelve(const LABELFIL& label, const std::string& archive = "") {
    fs::create_directories(medium(label.volser));
    char name[16];
    std::snprintf(name, sizeof name, "VOL_%04d.VOL", label.volser);
    const auto bytes = encode(label);
    testing::write_file(medium(label.volser) / name, std::string(bytes.begin(), bytes.end()));
    if (!archive.empty()) testing::write_file(medium(label.volser) / "ARCHIVE.DAT", archive);
  }
  void add_volume_record(uint16_t volser, uint16_t prev = 0, uint16_t next = 0, uint16_t status = 1) {
    store::VOLINDX record{volser, prev, next, status, 900000};
    int32_t number = 0;
    ASSERT_EQ(store::IOMV(program, 'A', number, record), 0);
  }
  store::VOLINDX volume_record(uint16_t volser) {
    store::VOLINDX record;
    record.volser = volser;
    int32_t number = 0;
    EXPECT_EQ(store::IOMV(program, 'K', number, record), 0) << volser;
    return record;
  }
  LABELFIL label_on_shelf(int volume) {
    char name[16];
    std::snprintf(name, sizeof name, "VOL_%04d.VOL", volume);
    const std::string bytes = testing::read_file(medium(volume) / name);
    auto label = decode_label({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(label) << volume;
    return label.value_or(LABELFIL{});
  }
  // Every record of the file index, in order.
  std::vector<store::FILEINDX> index_records() {
    std::vector<store::FILEINDX> records;
    store::FILEINDX r;
    int32_t number = 0;
    for (int found = store::IOMF(program, 'F', number, r); found == 0; found = store::IOMF(program, 'G', number, r))
      records.push_back(r);
    return records;
  }
  // Expands an entry through the input archive file and the pump into
  // C:\OUT\RESTORED, checks its check value (unless it is 0) and answers its bytes.
  std::string restore_entry(const store::FILEINDX& r) {
    program.indexes.file_record = r;
    EXPECT_EQ(ZORVOARC(program, kOpenInput), 0);
    PfHandle* in = program.media.input_file.get();
    EXPECT_EQ(pf_seek(program, in, r.offset, 0), 0);
    uint8_t length[2];
    EXPECT_EQ(pf_read(program, length, 2, in), 2);
    std::vector<uint8_t> rest(length[0] | length[1] << 8);
    EXPECT_EQ(pf_read(program, rest.data(), uint32_t(rest.size()), in), int32_t(rest.size()));
    fs::create_directories(c_dir() / "OUT");
    platform::Handle out = 0;
    EXPECT_EQ(dos.create("C:\\OUT\\RESTORED", 0, out), 0);
    program.pump.source_handle = out;
    program.pump.transfer_abort = false;
    if (r.csize > 0) {
      EXPECT_EQ(transfer::expand_file(program, r.ctype, r.csize), 0);
    }
    (void)dos.close(out);
    if (r.checksum != 0) {
      EXPECT_EQ(program.pump.check.value, r.checksum);
    }
    return testing::read_file(c_dir() / "OUT" / "RESTORED");
  }
  // A label as the set's volumes carry it.
  static LABELFIL label(uint16_t volser, uint16_t prev = 0, uint16_t next = 0) {
    LABELFIL l = fresh_label(volser, prev, 0x5B8D);
    l.next = next;
    return l;
  }
};

}  // namespace velm::media
