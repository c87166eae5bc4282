#pragma once
// The three index files of a fresh program on temporary drives, opened as
// the data-file set-up opens them, with their contents at hand.

#include <string>
#include <vector>

#include "store/file_index.hpp"
#include "store/group_index.hpp"
#include "store/index_strings.hpp"
#include "store/volume_index.hpp"
#include "support/program_fixture.hpp"

namespace velm::store {

inline constexpr const char* kFileIndexName = "VLXFILIX.DAT";
inline constexpr const char* kVolumeIndexName = "VLXVOLIX.DAT";
inline constexpr const char* kGroupIndexName = "VLXGRPIX.DAT";

struct IndexFixture : ::testing::Test, testing::ProgramFixture {
  IndexFixture() {
    program.files.directory = "V:\\";
    program.files.file_index = open(kFileIndexName);
    program.files.volume_index = open(kVolumeIndexName);
    program.files.group_index = open(kGroupIndexName);
  }

  // Gives an index file these contents (before any call reads it).
  void store(const char* name, const std::string& bytes) {
    testing::write_file(data_dir() / name, bytes);
  }
  std::string contents(const char* name) const { return testing::read_file(data_dir() / name); }

  // Reopens an index read-only, so that writing to it fails.
  void make_read_only(int& handle, const char* name) {
    EXPECT_EQ(dos.close(static_cast<platform::Handle>(handle)), 0);
    platform::Handle h = 0;
    EXPECT_EQ(dos.open(std::string("V:\\") + name, platform::Access::read, h), 0);
    handle = h;
  }

  const std::vector<std::string>& messages() const { return program.indexes.messages; }

  // Runs a call that must end the program; answers its exit code. Its
  // message pop-ups are answered with Enter unless a test scripted them.
  template <class Body>
  int ends(Body body) {
    if (keys.keys_left() == 0)
      for (int i = 0; i < 8; ++i) keys.type({13});
    return exit_code_of(body);
  }

 private:
  int open(const char* name) {
    store(name, "");
    platform::Handle h = 0;
    EXPECT_EQ(dos.open(std::string("V:\\") + name, platform::Access::read_write, h), 0);
    return h;
  }
};

inline std::string as_text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline FILEINDX file_record(const char* name, const char* directory = "C:\\DATA\\",
                            const char* description = "") {
  FILEINDX r;
  set_fixed_text(r.filename, name);
  r.directory = directory;
  r.description = description;
  r.disknbr = 1;
  r.fsize = 1234;
  return r;
}

inline VOLINDX volume_record(uint16_t volser, uint16_t prev = 0, uint16_t next = 0) {
  return VOLINDX{volser, prev, next, 1, 1457664};
}

inline GroupRecord group_record(const char* name, const char* description = "") {
  GroupRecord r;
  set_fixed_text(r.name, name);
  r.description = description;
  return r;
}

}  // namespace velm::store
